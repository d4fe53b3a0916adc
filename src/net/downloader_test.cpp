#include "net/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "net/download_log.h"
#include "net/resume_decision.h"
#include "net/resume_validator.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "support/local_services.h"
#include "support/release_signing.h"
#include "support/test_env.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

using test_support::LocalServices;
using test_support::PathExists;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::Sha256Hex;
using test_support::WriteFile;

// Served below the services' root (PutFile takes it without the leading "/").
constexpr char kArchivePath[] = "/archives/launcher.7z";

using lzelvo_setup::test_support::RandomBytes;

bool HasBreadcrumb(const std::string& category, const std::string& message) {
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    if (crumb.category == category && crumb.message == message) return true;
  }
  return false;
}

// Leaves a mark in the breadcrumbs; CrumbsSince gives the messages of the
// category "Downloader" recorded after it (breadcrumbs outlive a test).
std::string MarkBreadcrumbs() {
  static int count = 0;
  std::string mark = "mark " + std::to_string(++count);
  sentry().breadcrumb_writer("Test") << mark;
  return mark;
}
std::vector<std::string> CrumbsSince(const std::string& mark) {
  std::vector<std::string> out;
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    if (crumb.category == "Test" && crumb.message == mark) out.clear();
    if (crumb.category == "Downloader") out.push_back(crumb.message);
  }
  return out;
}

void RemoveArchiveFiles(const std::string& path) {
  std::remove(path.c_str());
  std::remove(ValidatorFile(path).c_str());
}

// Expects `call` to throw the program's error with `code` and returns its detail.
template <typename F>
std::string ExpectError(int code, F call) {
  try {
    call();
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, code) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no error::exception with code " << code;
  return std::string();
}

// Percentages and connection changes as DownloadLauncher reports them, in
// order, from both threads.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> percents;
  std::vector<bool> connection;
  std::vector<std::size_t> percents_at_change;  // percents.size() at each change

  PercentCallback Percent() {
    return [this](float p) {
      std::lock_guard<std::mutex> lock(mutex);
      percents.push_back(p);
    };
  }
  ConnectionCallback Connection() {
    return [this](bool connected) {
      std::lock_guard<std::mutex> lock(mutex);
      connection.push_back(connected);
      percents_at_change.push_back(percents.size());
      changed.notify_all();
    };
  }
};

class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() {
    settings_ = DownloaderSettings::Defaults();
    settings_.descriptor_url = services_.https_url() + "/game-center_en/setup_desc.json";
    settings_.probe_url = services_.https_url() + "/";
    settings_.game_list_url = services_.http_url() + "/launcher/production";
    settings_.game_meta_url =
        services_.http_url() + "/launcher_test/meta/" + std::string(kGameId) + ".json";
    settings_.connect_timeout_ms = 2000;
    settings_.low_speed_time = 1;
    settings_.probe_interval = std::chrono::milliseconds(100);
    settings_.retry_delay = std::chrono::milliseconds(50);
    // Unsigned descriptors here; their signatures: descriptor_trust_test.cpp.
    settings_.trusted_keys.clear();
    temp_ = env_.tmp() + "/run";
    EXPECT_TRUE(CreateDirectories(temp_));
  }

  // Serves `archive` and returns a descriptor for it, as CreateDescriptor
  // would make it.
  SetupDescriptor ServeArchive(const std::string& archive, bool with_hash = true) {
    services_.PutFile(kArchivePath + 1, archive);
    SetupDescriptor d;
    d.url = services_.https_url() + kArchivePath;
    d.path = temp_ + "/launcher.tmp";
    d.version = "1.2.3";
    d.size = static_cast<std::uint32_t>(archive.size());
    if (with_hash) d.sha256 = Sha256Hex(archive);
    return d;
  }

  std::vector<test_support::RecordedRequest> ArchiveRequests() {
    return services_.Requests(kArchivePath);
  }

  ScopedTestEnv env_;
  LocalServices services_;
  // Held by pointer: HttpWorker's destructor may throw, a fixture's may not.
  std::unique_ptr<HttpWorker> worker_holder_ = std::make_unique<HttpWorker>();
  HttpWorker& worker_ = *worker_holder_;
  DownloaderSettings settings_;
  std::string temp_;
};

// ---------------------------------------------------------------------------
// The descriptor

TEST_F(DownloaderTest, CreateDescriptorReadsTheKeysAndIgnoresOthers) {
  std::string file = temp_ + "/setup_desc.json";
  WriteFile(file, R"({"url": "https://cdn.example/l.7z", "size": 123, "version": "2.0.1",
                      "notes": "x", "files": [1, 2]})");
  std::string archive = temp_ + "/launcher.tmp";
  SetupDescriptor d = CreateDescriptor(file, archive);
  EXPECT_EQ(d.url, "https://cdn.example/l.7z");
  EXPECT_EQ(d.size, 123u);
  EXPECT_EQ(d.version, "2.0.1");
  EXPECT_EQ(d.path, archive);
  EXPECT_EQ(d.downloaded, 0u);
  EXPECT_EQ(d.sha256, "");
  EXPECT_TRUE(
      HasBreadcrumb("Downloader", "CreateDescriptor: https://cdn.example/l.7z, 123, " + archive));
}

TEST_F(DownloaderTest, CreateDescriptorNamesTheFirstMissingKey) {
  struct Case {
    const char* json;
    const char* detail;
  } cases[] = {
      {R"({})", "url"},
      {R"({"size": 1, "version": "1"})", "url"},
      {R"({"url": "https://a/b"})", "size"},  // "version" is missing too
      {R"({"url": "https://a/b", "version": "1"})", "size"},
      {R"({"url": "https://a/b", "size": 1})", "version"},
  };
  std::string file = temp_ + "/setup_desc.json";
  for (const Case& c : cases) {
    WriteFile(file, c.json);
    EXPECT_EQ(ExpectError(error::kInvalidDescriptor, [&] { CreateDescriptor(file, "a"); }),
              c.detail)
        << c.json;
  }
}

TEST_F(DownloaderTest, CreateDescriptorRefusesMalformedContent) {
  const char* cases[] = {
      "<html><body>Not Found</body></html>",
      "",
      R"(["https://a/b", 1, "1"])",
      R"({"url": 5, "size": 1, "version": "1"})",
      R"({"url": "https://a/b", "size": "1", "version": "1"})",
      R"({"url": "https://a/b", "size": 1, "version": 1})",
      R"({"url": "https://a/b", "size": -1, "version": "1"})",
      R"({"url": "https://a/b", "size": 4294967296, "version": "1"})",
      R"({"url": "http://a/b", "size": 1, "version": "1"})",
      R"({"url": "ftp://a/b", "size": 1, "version": "1"})",
      R"({"url": "file:///etc/passwd", "size": 1, "version": "1"})",
      R"({"url": "https://a/b", "size": 1, "version": "1", "sha256": "abc"})",
      R"({"url": "https://a/b", "size": 1, "version": "1", "sha256": 7})",
  };
  std::string file = temp_ + "/setup_desc.json";
  for (const char* json : cases) {
    WriteFile(file, json);
    ExpectError(error::kInvalidDescriptor, [&] { CreateDescriptor(file, "a"); });
  }
}

TEST_F(DownloaderTest, CreateDescriptorTruncatesSizeAndNormalisesTheHash) {
  std::string file = temp_ + "/setup_desc.json";
  std::string upper(64, 'A');
  WriteFile(file, R"({"url": "HTTPS://a/b", "size": 4294967295.9, "version": "1", "sha256": ")" +
                      upper + "\"}");
  SetupDescriptor d = CreateDescriptor(file, "a");
  EXPECT_EQ(d.size, 4294967295u);
  EXPECT_EQ(d.sha256, std::string(64, 'a'));
}

TEST_F(DownloaderTest, CreateDescriptorOfAMissingFileNamesThePath) {
  std::string file = temp_ + "/absent.json";
  EXPECT_EQ(ExpectError(error::kFileOpen, [&] { CreateDescriptor(file, "a"); }), file);
}

TEST_F(DownloaderTest, FetchDescriptorDownloadsAndReadsIt) {
  services_.PutFile("game-center_en/setup_desc.json",
                    R"({"url": "https://cdn/l.7z", "size": 10, "version": "4.5"})");
  SetupDescriptor d = Downloader(worker_, settings_).FetchDescriptor(temp_);
  EXPECT_EQ(d.version, "4.5");
  EXPECT_EQ(d.path, JoinPath(temp_, "launcher.tmp"));
  EXPECT_TRUE(PathExists(JoinPath(temp_, "setup_desc.json")));
}

TEST_F(DownloaderTest, FetchDescriptorFailures) {
  // An error status is reported as the server's failure with its status, in
  // the player's words; the error page is neither parsed nor kept.
  std::string detail = ExpectError(error::kDownload, [&] {
    Downloader(worker_, settings_).FetchDescriptor(temp_);  // not served: 404
  });
  EXPECT_NE(detail.find("(HTTP 404)"), std::string::npos) << detail;
  services_.PutFile("game-center_en/setup_desc.json",
                    R"({"url": "https://cdn/l.7z", "size": 10, "version": "4.5"})");
  services_.SetFault(R"({"kind": "status", "status": 500})");
  detail =
      ExpectError(error::kDownload, [&] { Downloader(worker_, settings_).FetchDescriptor(temp_); });
  EXPECT_EQ(detail, FillTitle(TextTable::Get(TextServerUnavailable), "HTTP 500"));
  EXPECT_NE(error::exception(error::kDownload, detail).UserMessage().find("HTTP 500"),
            std::string::npos);
  EXPECT_FALSE(PathExists(JoinPath(temp_, "setup_desc.json")));

  // Plain HTTP is refused before anything is read.
  DownloaderSettings plain = settings_;
  plain.descriptor_url = services_.http_url() + "/game-center_en/setup_desc.json";
  detail =
      ExpectError(error::kDownload, [&] { Downloader(worker_, plain).FetchDescriptor(temp_); });
  EXPECT_FALSE(detail.empty());
  EXPECT_TRUE(services_.Requests("/game-center_en/").size() == 2u);

  // No network: code 16 with an empty detail.
  services_.SetNetworkDown(true);
  EXPECT_EQ(ExpectError(error::kConnection,
                        [&] { Downloader(worker_, settings_).FetchDescriptor(temp_); }),
            "");
  services_.SetNetworkDown(false);
}

// A cancel while the descriptor is on its way is no error: the result says
// cancelled, and nothing is parsed or reported.
TEST_F(DownloaderTest, FetchDescriptorCancelledComesBackCancelled) {
  services_.PutFile("game-center_en/setup_desc.json",
                    R"({"url": "https://cdn/l.7z", "size": 10, "version": "4.5"})");
  services_.SetFault(R"({"kind": "stall", "path": "/game-center_en/"})");
  const std::string mark = MarkBreadcrumbs();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    worker_.cancelled = true;
  });
  SetupDescriptor d;
  EXPECT_NO_THROW(d = Downloader(worker_, settings_).FetchDescriptor(temp_));
  canceller.join();
  services_.ClearFaults();
  worker_.cancelled = false;
  EXPECT_TRUE(d.url.empty());
  EXPECT_FALSE(PathExists(JoinPath(temp_, "setup_desc.json")));
  for (const std::string& crumb : CrumbsSince(mark)) {
    EXPECT_EQ(crumb.find("CreateDescriptor"), std::string::npos) << crumb;
  }
}

// Oversized documents are refused while they arrive and nothing is kept; a
// log line never quotes more than a short piece of a remote body.
TEST_F(DownloaderTest, OversizedDocumentsAreRefusedAndNothingIsKept) {
  std::string meta_path = std::string("launcher_test/meta/") + kGameId + ".json";
  services_.PutFile(meta_path, R"({"size_install": 1234})");
  services_.PutFile("game-center_en/setup_desc.json",
                    R"({"url": "https://cdn/l.7z", "size": 10, "version": "4.5"})");
  const std::string big_list = "{\"games\": [" + std::string(kMaxGameListBytes, ' ') + "]}";
  services_.PutFile("launcher/production", big_list);
  std::string data_dir = GetLauncherDataDir();
  // (A body that grows past the limit without declaring its length is the
  // HTTP worker's own test.)
  {
    services_.SetFault(std::string(R"({"kind": "oversized", "count": "always", "extra_bytes": )") +
                       std::to_string(kMaxDescriptorBytes) + R"(, "path": "/game-center_en/"})");
    services_.SetFault(std::string(R"({"kind": "oversized", "count": "always", "extra_bytes": )") +
                       std::to_string(kMaxGameMetaBytes) + R"(, "path": "/launcher_test/"})");
    EXPECT_EQ(ExpectError(error::kInvalidDescriptor,
                          [&] { Downloader(worker_, settings_).FetchDescriptor(temp_); }),
              "larger than " + std::to_string(kMaxDescriptorBytes) + " bytes");
    EXPECT_FALSE(PathExists(JoinPath(temp_, "setup_desc.json")));
    EXPECT_EQ(ExpectError(error::kInvalidDescriptor,
                          [&] { Downloader(worker_, settings_).LoadGameSize(); }),
              "size_install");
    std::string list = Downloader(worker_, settings_).DownloadGameList();
    for (const std::string& name : {std::string(kGameMetaFileName), std::string(kGameListFile)}) {
      EXPECT_FALSE(PathExists(JoinPath(data_dir, name))) << name;
      EXPECT_FALSE(PathExists(JoinPath(data_dir, name + ".part"))) << name;
    }
  }
  services_.ClearFaults();

  // A descriptor file too large to parse, and one that is invalid with a
  // long string in it: refused, with a bounded log line.
  std::string file = temp_ + "/setup_desc.json";
  WriteFile(file, std::string(kMaxDescriptorBytes + 1, ' ') + "{}");
  ExpectError(error::kInvalidDescriptor, [&] { CreateDescriptor(file, "a"); });
  WriteFile(file, "{\"url\": \"" + std::string(200000, 'u'));
  ExpectError(error::kInvalidDescriptor, [&] { CreateDescriptor(file, "a"); });
  services_.SetFault(R"({"kind": "status", "status": 500, "body": ")" + std::string(100000, 'e') +
                     R"(", "path": "/game-center_en/"})");
  ExpectError(error::kDownload, [&] { Downloader(worker_, settings_).FetchDescriptor(temp_); });
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    EXPECT_LT(crumb.message.size(), 1500u) << crumb.message.substr(0, 100);
  }
}

TEST_F(DownloaderTest, ExcerptIsShortAndPlain) {
  EXPECT_EQ(Excerpt("short\r\nline"), "short  line");
  EXPECT_EQ(Excerpt(std::string(500, 'x'), 10), std::string(10, 'x') + "...");
  // Not cut inside the two bytes of "ж".
  EXPECT_EQ(Excerpt("abcж", 4), "abc...");
}

// ---------------------------------------------------------------------------
// Download and the probe

TEST_F(DownloaderTest, DownloadStoresAnyBodyAndReportsTheStatus) {
  std::string file = temp_ + "/page";
  DownloadResult r =
      Downloader(worker_, settings_).Download(services_.https_url() + "/absent", file);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.http_code, 404);
  EXPECT_EQ(ReadFile(file), "Not Found\n");
  EXPECT_TRUE(
      HasBreadcrumb("Downloader", "Download: " + services_.https_url() + "/absent, " + file));
}

TEST_F(DownloaderTest, IsConnectedFollowsTheProbe) {
  EXPECT_TRUE(Downloader(worker_, settings_).IsConnected());
  services_.SetFault(R"({"kind": "status", "status": 500, "path": "/"})");
  EXPECT_TRUE(Downloader(worker_, settings_).IsConnected());  // an error status is an answer
  services_.SetNetworkDown(true);
  EXPECT_FALSE(Downloader(worker_, settings_).IsConnected());
  services_.SetNetworkDown(false);
  EXPECT_TRUE(Downloader(worker_, settings_).IsConnected());
  // A probe that gets no answer until it times out finds no connection either.
  services_.SetFault(R"({"kind": "stall", "path": "/"})");
  EXPECT_FALSE(Downloader(worker_, settings_).IsConnected());
  services_.ClearFaults();
}

// ---------------------------------------------------------------------------
// The archive

TEST_F(DownloaderTest, DownloadLauncherFetchesAndChecksTheArchive) {
  std::string archive = RandomBytes(3 << 20, 1);
  SetupDescriptor d = ServeArchive(archive);
  Recorder recorder;
  Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
  EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive));
  EXPECT_EQ(d.downloaded, archive.size());
  ASSERT_FALSE(recorder.percents.empty());
  EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
  EXPECT_FLOAT_EQ(recorder.percents.back(), 100.0f);
  EXPECT_TRUE(recorder.connection.empty());
  ASSERT_EQ(ArchiveRequests().size(), 1u);
  EXPECT_EQ(ArchiveRequests()[0].headers.count("range"), 0u);
}

TEST_F(DownloaderTest, DownloadLauncherRefusesAWrongArchive) {
  std::string archive = RandomBytes(200000, 2);
  struct Case {
    const char* name;
    std::function<void(SetupDescriptor&)> change;
    const char* fault;
  } cases[] = {
      {"size too small", [](SetupDescriptor& d) { d.size -= 1; }, nullptr},
      {"size too large", [](SetupDescriptor& d) { d.size += 1; }, nullptr},
      {"other hash", [](SetupDescriptor& d) { d.sha256 = std::string(64, '0'); }, nullptr},
      {"error page", [](SetupDescriptor&) {}, R"({"kind": "status", "status": 404})"},
      {"error page without hash", [](SetupDescriptor& d) { d.sha256.clear(); },
       R"({"kind": "html_error"})"},
  };
  for (const Case& c : cases) {
    SetupDescriptor d = ServeArchive(archive);
    c.change(d);
    services_.ClearFaults();
    if (c.fault) services_.SetFault(c.fault);
    std::string detail = ExpectError(error::kDownload, [&] {
      Downloader(worker_, settings_).DownloadLauncher(d, nullptr, nullptr);
    });
    EXPECT_FALSE(detail.empty()) << c.name;
    EXPECT_FALSE(PathExists(d.path)) << c.name << ": a refused archive is removed";
  }
}

TEST_F(DownloaderTest, ConnectionLostAt40PercentWaitsAndGoesOn) {
  std::string archive = RandomBytes(4 << 20, 3);
  SetupDescriptor d = ServeArchive(archive);
  // Slow enough that the cut lands while the body is still on its way.
  services_.SetFault(R"({"kind": "slow", "bytes_per_second": 2000000, "path": "/archives/"})");
  Recorder recorder;
  bool cut = false;
  PercentCallback record = recorder.Percent();
  PercentCallback on_percent = [&](float p) {
    record(p);
    if (p >= 40.0f && !cut) {
      cut = true;
      services_.SetNetworkDown(true);
    }
  };
  std::chrono::steady_clock::time_point up_at;
  std::thread restorer([&] {
    std::unique_lock<std::mutex> lock(recorder.mutex);
    recorder.changed.wait(lock, [&] { return !recorder.connection.empty(); });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    up_at = std::chrono::steady_clock::now();
    services_.SetNetworkDown(false);
  });
  std::chrono::steady_clock::time_point restored_at;
  ConnectionCallback on_connection = [&](bool connected) {
    if (connected) restored_at = std::chrono::steady_clock::now();
    recorder.Connection()(connected);
  };
  try {
    Downloader(worker_, settings_).DownloadLauncher(d, on_percent, on_connection);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    recorder.Connection()(false);  // lets the restorer finish
  }
  restorer.join();

  EXPECT_EQ(recorder.connection, (std::vector<bool>{false, true}));
  // Probing every 100 ms notices the network soon after it is back.
  EXPECT_LT(restored_at - up_at, std::chrono::milliseconds(1500));
  EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
  ASSERT_GT(recorder.percents.size(), recorder.percents_at_change[1]);
  EXPECT_GE(recorder.percents[recorder.percents_at_change[1]], 40.0f);
  EXPECT_FLOAT_EQ(recorder.percents.back(), 100.0f);
  EXPECT_EQ(Sha256Hex(ReadFile(d.path)), d.sha256);

  // The second request went on from the bytes on disk.
  auto requests = ArchiveRequests();
  ASSERT_EQ(requests.size(), 2u);
  std::string range = requests[1].headers["range"];
  ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
  EXPECT_GE(std::stoul(range.substr(6)), archive.size() * 2 / 5);
  EXPECT_EQ(requests[1].headers.count("if-range"), 1u);
}

TEST_F(DownloaderTest, ALinkThatDropsEveryMegabyteStillFinishes) {
  std::string archive = RandomBytes((6 << 20) + 12345, 4);
  SetupDescriptor d = ServeArchive(archive);
  services_.SetFault(
      R"({"kind": "drop", "after_bytes": 1048576, "count": "always", "path": "/archives/"})");
  Recorder recorder;
  Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
  EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive));
  EXPECT_EQ(ArchiveRequests().size(), 7u);
  EXPECT_TRUE(recorder.connection.empty()) << "the network was there all the time";
  EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
}

// A response that goes silent after its headers, and one that trickles below
// the low-speed limit after a few bytes: both are broken off and resumed
// while the network is there.
TEST_F(DownloaderTest, AStalledTransferIsBrokenOffAndResumed) {
  std::string archive = RandomBytes(3 << 20, 5);
  const char* cases[] = {
      R"({"kind": "stall", "path": "/archives/"})",
      R"({"kind": "slow", "bytes_per_second": 300, "path": "/archives/"})",
  };
  for (const char* fault : cases) {
    SetupDescriptor d = ServeArchive(archive);
    services_.ClearFaults();
    services_.ClearRequests();
    services_.SetFault(fault);
    auto started = std::chrono::steady_clock::now();
    Recorder recorder;
    Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive)) << fault;
    EXPECT_LT(took, std::chrono::seconds(10)) << fault;
    EXPECT_EQ(ArchiveRequests().size(), 2u) << fault;
    EXPECT_TRUE(recorder.connection.empty()) << fault;
  }
  services_.ClearFaults();
}

// The answers to a resumed request that cannot continue the bytes on disk:
// each still ends with the right archive, starting over where needed.
TEST_F(DownloaderTest, ResumeAnswersThatStartOver) {
  std::string archive = RandomBytes(2 << 20, 6);
  struct Case {
    const char* fault;
    std::size_t requests;
  } cases[] = {
      {R"({"kind": "ignore_range", "path": "/archives/"})", 2},           // 200, whole body
      {R"({"kind": "wrong_content_range", "path": "/archives/"})", 3},    // then from 0
      {R"({"kind": "status", "status": 416, "path": "/archives/"})", 3},  // then from 0
  };
  for (const Case& c : cases) {
    SetupDescriptor d = ServeArchive(archive);
    services_.ClearFaults();
    services_.ClearRequests();
    // The first answer breaks off after 1 MB; the fault shapes the second.
    services_.SetFault(R"({"kind": "drop", "after_bytes": 1048576, "path": "/archives/"})");
    Recorder recorder;
    // The fault must not hit the first request: add it once that one is under way.
    bool added = false;
    PercentCallback on_percent = [&](float p) {
      recorder.Percent()(p);
      if (!added && p > 10.0f) {
        added = true;
        services_.SetFault(c.fault);
      }
    };
    Downloader(worker_, settings_).DownloadLauncher(d, on_percent, nullptr);
    EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive)) << c.fault;
    EXPECT_EQ(ArchiveRequests().size(), c.requests) << c.fault;
    EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end())) << c.fault;
  }
}

// A resumed answer is appended only when its range continues the bytes on
// disk inside an archive of the descriptor's size.
TEST(DecideResume, AppendsOnlyARangeThatContinuesTheFile) {
  const struct {
    long status;
    const char* range;
    ResumeDecision decision;
  } cases[] = {
      {206, "bytes 100-999/1000", ResumeDecision::kAppend},
      {206, " Bytes 100-999/* ", ResumeDecision::kAppend},
      {206, "bytes 0-999/1000", ResumeDecision::kStartOver},
      {206, "bytes 100-1000/1001", ResumeDecision::kStartOver},
      {206, "bytes 100-999/2000", ResumeDecision::kStartOver},
      // A total beyond 2^63 is a length, not the unknown "*".
      {206, "bytes 100-999/9999999999999999999", ResumeDecision::kStartOver},
      {206, "bytes 100-999/18446744073709551616", ResumeDecision::kStartOver},
      {206, "", ResumeDecision::kStartOver},
      {416, "bytes */1000", ResumeDecision::kStartOver},
      {200, "", ResumeDecision::kReplace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideResume(100, c.status, c.range, 1000), c.decision) << c.range;
  }
}

TEST_F(DownloaderTest, AFailureWhileTheNetworkIsThereKeepsItsCodeAndText) {
  SetupDescriptor d = ServeArchive("abc");
  // TLS against the plain HTTP listener.
  d.url = "https://127.0.0.1:" + std::to_string(services_.http_port()) + kArchivePath;
  Recorder recorder;
  std::string detail = ExpectError(error::kDownload, [&] {
    Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
  });
  EXPECT_FALSE(detail.empty());
  EXPECT_TRUE(recorder.connection.empty());
}

TEST_F(DownloaderTest, CancelEndsTheDownloadWithoutAnError) {
  std::string archive = RandomBytes(4 << 20, 7);
  SetupDescriptor d = ServeArchive(archive);
  services_.SetFault(R"({"kind": "slow", "bytes_per_second": 1000000, "path": "/archives/"})");
  worker_.cancelled = true;  // cleared when the download starts
  PercentCallback on_percent = [&](float p) {
    if (p > 5.0f) worker_.cancelled = true;
  };
  auto started = std::chrono::steady_clock::now();
  Downloader(worker_, settings_).DownloadLauncher(d, on_percent, nullptr);
  EXPECT_TRUE(worker_.cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_LT(d.downloaded, archive.size());
}

// A server that starts again from byte 0 and breaks off once more, and a
// resumed request reset before its first byte: the download goes on while
// each attempt gets something or the network is there, and finishes.
TEST_F(DownloaderTest, AttemptsThatStartOverOrGetNothingAreTriedAgain) {
  std::string archive = RandomBytes(3 << 20, 8);
  struct Case {
    const char* name;
    std::vector<const char*> faults;
    std::size_t requests;
  } cases[] = {
      {"Range ignored, then a second cut at the same byte",
       {R"({"kind": "drop", "after_bytes": 1048576, "count": 2, "path": "/archives/"})",
        R"({"kind": "ignore_range", "skip": 1, "path": "/archives/"})"},
       3},
      {"file changed: If-Range answers 200, then a cut below the earlier point",
       {R"({"kind": "drop", "after_bytes": 1048576, "path": "/archives/"})",
        R"({"kind": "drop", "after_bytes": 524288, "skip": 1, "path": "/archives/"})",
        R"({"kind": "ignore_range", "skip": 1, "path": "/archives/"})"},
       3},
      {"resumed request reset before its first byte, twice",
       {R"({"kind": "drop", "after_bytes": 1048576, "path": "/archives/"})",
        R"({"kind": "reset", "skip": 1, "count": 2, "path": "/archives/"})"},
       4},
  };
  for (const Case& c : cases) {
    SetupDescriptor d = ServeArchive(archive);
    services_.ClearFaults();
    services_.ClearRequests();
    for (const char* fault : c.faults) services_.SetFault(fault);
    Recorder recorder;
    try {
      Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive)) << c.name;
    EXPECT_EQ(ArchiveRequests().size(), c.requests) << c.name;
    EXPECT_TRUE(recorder.connection.empty()) << c.name;
    EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end())) << c.name;
  }
}

// A server that resets every resumed request: attempts that get nothing wait
// longer each time, and the fifth in a row gives up with libcurl's text.
TEST_F(DownloaderTest, AttemptsThatGetNothingWaitLongerAndGiveUp) {
  std::string archive = RandomBytes(2 << 20, 9);
  SetupDescriptor d = ServeArchive(archive);
  services_.SetFault(R"({"kind": "drop", "after_bytes": 1048576, "path": "/archives/"})");
  services_.SetFault(R"({"kind": "reset", "skip": 1, "count": "always", "path": "/archives/"})");
  settings_.retry_delay = std::chrono::milliseconds(100);
  std::string detail = ExpectError(error::kDownload, [&] {
    Downloader(worker_, settings_).DownloadLauncher(d, nullptr, nullptr);
  });
  EXPECT_FALSE(detail.empty());
  auto requests = ArchiveRequests();
  ASSERT_EQ(requests.size(), 1u + settings_.max_attempts_without_progress);
  // Pauses of 100, 200, 400 and 800 ms between the five empty attempts. Only
  // lower bounds: a loaded machine makes any gap longer, never shorter.
  double pause = 0.1;
  for (std::size_t i = 2; i < requests.size(); ++i, pause *= 2) {
    EXPECT_GE(requests[i].time - requests[i - 1].time, pause * 0.9) << "pause before attempt " << i;
  }
  // The bytes of the first attempt stay for a later run.
  EXPECT_EQ(d.downloaded, 1048576u);
  EXPECT_EQ(ReadFile(d.path).size(), 1048576u);
}

// A cancel while the network is gone: the cancelled probe is no connection,
// so no "restored" reaches the caller.
TEST_F(DownloaderTest, CancelDuringAnOutageIsNoRestoredConnection) {
  SetupDescriptor d = ServeArchive(RandomBytes(1 << 20, 10));
  settings_.probe_url = services_.https_url() + "/probe";
  settings_.low_speed_time = 30;  // the probe below waits until it is cancelled
  services_.SetFault(R"({"kind": "stall", "count": "always", "path": "/probe"})");
  services_.SetNetworkDown(true);
  const std::string mark = MarkBreadcrumbs();
  Recorder recorder;
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(recorder.mutex);
    recorder.changed.wait(lock, [&] { return !recorder.connection.empty(); });
    lock.unlock();
    services_.SetNetworkDown(false);  // the next probe hangs in the stall
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    worker_.cancelled = true;
  });
  Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
  canceller.join();
  services_.ClearFaults();
  EXPECT_EQ(recorder.connection, (std::vector<bool>{false}));
  for (const std::string& crumb : CrumbsSince(mark)) EXPECT_NE(crumb, "Connection restored");
  EXPECT_GE(services_.Requests("/probe").size(), 1u) << "the cancel landed in a probe";
}

// Packets dropped without a reset: no byte for a while runs the probe beside
// the waiting transfer; the notice comes at once and goes when bytes arrive.
TEST_F(DownloaderTest, SilenceRunsTheProbeAndShowsTheNoticeWhileTheTransferWaits) {
  std::string archive = RandomBytes(1 << 20, 11);
  SetupDescriptor d = ServeArchive(archive);
  settings_.silence_notice = std::chrono::milliseconds(300);
  settings_.low_speed_time = 10;
  settings_.probe_url = "https://127.0.0.1:1/";  // nothing answers
  services_.SetFault(
      R"({"kind": "stall", "seconds": 1.5, "then": "continue", "path": "/archives/"})");
  Recorder recorder;
  Downloader(worker_, settings_).DownloadLauncher(d, recorder.Percent(), recorder.Connection());
  EXPECT_EQ(recorder.connection, (std::vector<bool>{false, true}));
  EXPECT_EQ(Sha256Hex(ReadFile(d.path)), Sha256Hex(archive));
  EXPECT_EQ(ArchiveRequests().size(), 1u) << "the transfer was not broken off";
}

// The partial archive of an earlier run is resumed with If-Range; when the
// file changed on the server meanwhile, the answer starts again from byte 0.
TEST_F(DownloaderTest, ALaterRunResumesFromTheBytesOnDisk) {
  std::string archive = RandomBytes(3 << 20, 12);
  std::string changed = RandomBytes(3 << 20, 13);
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed on the server" : "unchanged");
    SetupDescriptor first = ServeArchive(archive);
    RemoveArchiveFiles(first.path);
    services_.ClearRequests();
    services_.SetFault(R"({"kind": "slow", "bytes_per_second": 2000000, "path": "/archives/"})");
    PercentCallback cancel_at_a_third = [&](float p) {
      if (p > 33.0f) worker_.cancelled = true;
    };
    Downloader(worker_, settings_).DownloadLauncher(first, cancel_at_a_third, nullptr);
    services_.ClearFaults();
    ASSERT_TRUE(worker_.cancelled);
    const std::uint64_t kept = ReadFile(first.path).size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, archive.size());
    ASSERT_TRUE(PathExists(ValidatorFile(first.path)));

    // The next run: a new descriptor for the same file.
    if (change) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new mtime
    SetupDescriptor second = ServeArchive(change ? changed : archive);
    Recorder recorder;
    Downloader(worker_, settings_).DownloadLauncher(second, recorder.Percent(), nullptr);
    EXPECT_EQ(Sha256Hex(ReadFile(second.path)), second.sha256);
    EXPECT_FALSE(PathExists(ValidatorFile(second.path)));
    auto requests = ArchiveRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers["range"], "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(requests[1].headers.count("if-range"), 1u);
    ASSERT_FALSE(recorder.percents.empty());
    if (!change) {
      EXPECT_GE(recorder.percents.front(), 33.0f) << "the bar starts from the bytes kept";
    }
  }
}

TEST_F(DownloaderTest, AnArchiveLongerThanTheDescriptorSaysIsRefusedAndRemoved) {
  std::string archive = RandomBytes(300000, 14);
  SetupDescriptor d = ServeArchive(archive);
  d.size = 200000;
  d.sha256.clear();
  std::string detail = ExpectError(error::kDownload, [&] {
    Downloader(worker_, settings_).DownloadLauncher(d, nullptr, nullptr);
  });
  EXPECT_NE(detail.find("larger than"), std::string::npos) << detail;
  EXPECT_FALSE(PathExists(d.path));
  EXPECT_FALSE(PathExists(ValidatorFile(d.path)));
}

// ---------------------------------------------------------------------------
// Game list and metadata

TEST_F(DownloaderTest, GameListAndMetaAreKeptOnlyWhenWhole) {
  std::string meta_path = std::string("launcher_test/meta/") + kGameId + ".json";
  services_.PutFile(meta_path, R"({"size_install": 1234})");
  std::string data_dir = GetLauncherDataDir();

  std::string list = Downloader(worker_, settings_).DownloadGameList();
  EXPECT_EQ(list, JoinPath(data_dir, kGameListFile));
  EXPECT_NE(ReadFile(list).find("games"), std::string::npos);
  std::string meta = Downloader(worker_, settings_).DownloadGameMeta();
  EXPECT_EQ(meta, JoinPath(data_dir, kGameMetaFileName));
  EXPECT_EQ(ReadFile(meta), R"({"size_install": 1234})");

  const char* faults[] = {
      R"({"kind": "status", "status": 404})",
      R"({"kind": "status", "status": 500})",
      R"({"kind": "drop", "after_bytes": 5})",
  };
  for (const char* fault : faults) {
    for (const std::string& file : {list, meta}) std::remove(file.c_str());
    services_.SetFault(fault);
    EXPECT_EQ(Downloader(worker_, settings_).DownloadGameList(), list);
    services_.SetFault(fault);
    EXPECT_EQ(Downloader(worker_, settings_).DownloadGameMeta(), meta);
    EXPECT_FALSE(PathExists(list)) << fault;
    EXPECT_FALSE(PathExists(meta)) << fault;
    EXPECT_FALSE(PathExists(list + ".part")) << fault;
    EXPECT_FALSE(PathExists(meta + ".part")) << fault;
  }
}

TEST_F(DownloaderTest, ParseGameSizeRefusesSizesOutOfRange) {
  struct Case {
    const char* json;
    long long size;  // -1: refused with code 3
  } cases[] = {
      {R"({"size_install": 1234})", 1234},
      {R"({"size_install": 1234.9})", 1234},
      {R"({"size_install": 0})", 0},
      {R"({"size_install": 134217728})", 134217728},
      {R"({"size_install": 134217729})", -1},
      {R"({"size_install": 1e30})", -1},
      {R"({"size_install": -1})", -1},
      {R"({"size_install": 18446744073709551615})", -1},
      {R"({"size_install": "12"})", -1},
      {R"({"size": 12})", -1},
      {R"([12])", -1},
      {"<html>", -1},
  };
  std::string file = temp_ + "/meta.json";
  for (const Case& c : cases) {
    WriteFile(file, c.json);
    if (c.size >= 0) {
      EXPECT_EQ(ParseGameSize(file), c.size) << c.json;
    } else {
      EXPECT_EQ(ExpectError(error::kInvalidDescriptor, [&] { ParseGameSize(file); }),
                "size_install")
          << c.json;
    }
  }
}

// Why the game size could not be had, in the player's words: no network,
// the server's status, an unreadable document (not kept).
TEST_F(DownloaderTest, LoadGameSizeSaysWhyItFailed) {
  std::string meta_path = std::string("launcher_test/meta/") + kGameId + ".json";
  std::string meta_file = JoinPath(GetLauncherDataDir(), kGameMetaFileName);

  services_.SetNetworkDown(true);
  EXPECT_EQ(ExpectError(error::kConnection, [&] { Downloader(worker_, settings_).LoadGameSize(); }),
            std::string(TextTable::Get(TextConnectionProblem)) + " " +
                TextTable::Get(TextCheckConnection));
  services_.SetNetworkDown(false);

  services_.PutFile(meta_path, R"({"size_install": 1e30})");
  services_.SetFault(R"({"kind": "status", "status": 500})");
  std::string detail =
      ExpectError(error::kDownload, [&] { Downloader(worker_, settings_).LoadGameSize(); });
  EXPECT_NE(detail.find("HTTP 500"), std::string::npos) << detail;
  EXPECT_FALSE(PathExists(meta_file));

  EXPECT_EQ(ExpectError(error::kInvalidDescriptor,
                        [&] { Downloader(worker_, settings_).LoadGameSize(); }),
            "size_install");
  EXPECT_FALSE(PathExists(meta_file)) << "an unreadable document is not kept";

  // A file kept from an earlier start that cannot be read is fetched again.
  services_.PutFile(meta_path, R"({"size_install": 2048})");
  WriteFile(meta_file, "<html>error page</html>");
  EXPECT_EQ(Downloader(worker_, settings_).LoadGameSize(), 2048);
  EXPECT_EQ(Downloader(worker_, settings_).LoadGameSize(), 2048);
  EXPECT_EQ(services_.Requests("/launcher_test/").size(), 3u);
}

TEST_F(DownloaderTest, GameListFromAnUnreachableServerReturnsItsPath) {
  DownloaderSettings unreachable = settings_;
  unreachable.game_list_url = "http://127.0.0.1:1/launcher/production";
  unreachable.probe_url = "http://127.0.0.1:1/";
  std::string list;
  EXPECT_NO_THROW(list = Downloader(worker_, unreachable).DownloadGameList());
  EXPECT_EQ(list, JoinPath(GetLauncherDataDir(), kGameListFile));
  EXPECT_FALSE(PathExists(list));
}

}  // namespace
}  // namespace lzelvo_setup
