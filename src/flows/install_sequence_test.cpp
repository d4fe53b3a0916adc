// The install sequence against the local services and the POSIX backends:
// every way an attempt ends, what it leaves behind, and the two check points.
#include "flows/install_sequence.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "install/install_journal.h"
#include "install/install_test_util.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "install/manifest.h"
#include "install/uninstaller.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/local_services.h"
#include "support/release_signing.h"
#include "support/test_env.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using install_test::MakeDistribution;
using test_support::LocalServices;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::Sha256Hex;
using test_support::WriteFile;

constexpr char kArchivePath[] = "archives/launcher.7z";
constexpr char kDescriptorPath[] = "game-center_en/setup_desc.json";

using lzelvo_setup::test_support::RandomBytes;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool HasVersion() {
  try {
    ReadRegistryString(GetProductUninstallKey(), "Version");
    return true;
  } catch (const error::exception&) {
    return false;
  }
}

// Records what the sequence reports and, when told, cancels at a chosen
// moment.
class FakeObserver : public InstallObserver {
 public:
  enum class CancelAt { kNever, kPreparing, kDownloading, kInstalling };
  explicit FakeObserver(CancelAt at = CancelAt::kNever) : cancel_at_(at) {}

  void OnPhase(InstallPhase phase) override {
    std::lock_guard<std::mutex> lock(mutex_);
    phases.push_back(phase);
    if (phase == InstallPhase::kPreparing && cancel_at_ == CancelAt::kPreparing) {
      RequestInstallCancel();
    }
  }
  void OnDownloadProgress(float percent) override {
    if (on_download) on_download(percent);
    std::lock_guard<std::mutex> lock(mutex_);
    status_line.push_back(percent * 0.5f);
    last_download = percent;
    if (percent > 0 && percent < 100 && cancel_at_ == CancelAt::kDownloading) {
      RequestInstallCancel();
    }
  }
  void OnInstallProgress(float percent) override {
    std::lock_guard<std::mutex> lock(mutex_);
    status_line.push_back(50.0f + percent * 0.5f);
    last_install = percent;
    if (percent > 0 && percent < 100 && cancel_at_ == CancelAt::kInstalling) {
      RequestInstallCancel();
    }
  }
  void OnConnectionChanged(bool connected) override {
    connection.push_back(connected);
    if (!connected) lost = true;
  }
  void OnBytesProgress(InstallPhase phase, std::uint64_t done, std::uint64_t total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes& b = phase == InstallPhase::kDownloading ? download_bytes : install_bytes;
    if (b.calls > 0 && (done < b.done || total != b.total)) b.fell = true;
    if (done > total) b.fell = true;
    b.done = done;
    b.total = total;
    ++b.calls;
  }

  bool Saw(InstallPhase phase) const {
    for (InstallPhase p : phases) {
      if (p == phase) return true;
    }
    return false;
  }

  std::vector<InstallPhase> phases;
  std::vector<bool> connection;
  std::atomic<bool> lost{false};  // OnConnectionChanged(false) came
  // The status line's percentage as the wizard shows it, each report.
  std::vector<float> status_line;
  // Called first with each download percentage (on the worker's thread).
  std::function<void(float)> on_download;
  float last_download = -1;
  float last_install = -1;
  struct Bytes {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    int calls = 0;
    bool fell = false;  // below an earlier count, another total, or past it
  };
  Bytes download_bytes;
  Bytes install_bytes;

 private:
  CancelAt cancel_at_;
  std::mutex mutex_;
};

class InstallSequenceTest : public ::testing::Test {
 protected:
  InstallSequenceTest() {
    services_.worker = &worker_;
    auto& d = services_.downloader;
    d = DownloaderSettings::Defaults();
    d.descriptor_url = local_.https_url() + "/" + kDescriptorPath;
    d.probe_url = local_.https_url() + "/";
    d.game_list_url = local_.http_url() + "/launcher/production";
    d.game_meta_url = local_.http_url() + "/launcher_test/meta/" + std::string(kGameId) + ".json";
    d.connect_timeout_ms = 2000;
    d.low_speed_time = 1;
    d.retry_delay = std::chrono::milliseconds(50);
    d.max_attempts_without_progress = 2;
    TrustedKey trusted;
    trusted.id = "test";
    EXPECT_TRUE(ParseEcP256PublicKeyPem(release_key_.PublicKeyPem(), &trusted.key));
    d.trusted_keys = {trusted};
    services_.send_event = [this](const std::string& event) { events_.push_back(event); };
    services_.start_agent = [this](const std::string& folder, const std::string& command) {
      agent_folder_ = folder;
      agent_command_ = command;
    };
    choices_.launcher_dir = env_.root() + "/apps/Zelvo Vizo Zezori EN";
    choices_.games_dir = env_.root() + "/games";
    ResetInstallCancel();
  }
  void TearDown() override { ResetInstallCancel(); }

  // Serves a distribution of `version` and a descriptor naming it; returns
  // the archive's bytes.
  std::string Serve(const std::string& version, const std::string& payload = "payload") {
    const std::string archive =
        ReadFile(MakeDistribution(env_, "dist_" + version, version, payload));
    local_.PutFile(kArchivePath, archive);
    PutDescriptor(R"({"url": ")" + local_.https_url() + "/" + kArchivePath + R"(", "size": )" +
                  std::to_string(archive.size()) + R"(, "version": ")" + version +
                  R"(", "sha256": ")" + Sha256Hex(archive) + "\"}");
    return archive;
  }

  // Serves the descriptor `json` with an expiry far ahead, signed with the
  // key the attempt trusts.
  void PutDescriptor(std::string json) {
    json.insert(json.rfind('}'), R"(, "expires": "2999-01-01T00:00:00Z")");
    local_.PutFile(kDescriptorPath, json);
    local_.PutFile(std::string(kDescriptorPath) + ".sig", release_key_.SignatureFile("test", json));
  }

  // Serves a distribution of exactly `files` (relative path -> content).
  void ServeTree(const std::string& version, const std::map<std::string, std::string>& files) {
    const std::string src = env_.root() + "/tree_" + version;
    fs::remove_all(src);
    for (const auto& [path, content] : files) WriteFile(src + "/" + path, content);
    const std::string archive_path = env_.root() + "/tree_" + version + ".7z";
    fs::remove(archive_path);
    ASSERT_EQ(std::system(("cd '" + src + "' && 7zz a -bd -bso0 -bsp0 -m0=LZMA2 '" + archive_path +
                           "' . >/dev/null")
                              .c_str()),
              0);
    const std::string archive = ReadFile(archive_path);
    local_.PutFile(kArchivePath, archive);
    PutDescriptor(R"({"url": ")" + local_.https_url() + "/" + kArchivePath + R"(", "size": )" +
                  std::to_string(archive.size()) + R"(, "version": ")" + version +
                  R"(", "sha256": ")" + Sha256Hex(archive) + "\"}");
  }

  InstallResult Run(FakeObserver& observer) {
    choices_.owns_launcher_dir = PrepareLauncherDir(choices_.launcher_dir);
    return RunInstallSequence(choices_, services_, observer);
  }

  std::string DownloadDir() const { return DefaultDownloadDir(); }
  // The setup's temporary folders (the services keep theirs there too).
  std::vector<std::string> TempDirs() const {
    std::vector<std::string> dirs;
    for (const std::string& name : Entries(env_.tmp())) {
      if (name.rfind("launcherzelvo_setup_", 0) == 0) dirs.push_back(name);
    }
    return dirs;
  }

  // What every attempt that did not install leaves: no temporary folder, no
  // "Version", no link, and the launcher folder only if it was there before.
  void ExpectNothingLeft(bool folder_was_there) {
    EXPECT_TRUE(TempDirs().empty()) << TempDirs().front();
    EXPECT_FALSE(HasVersion());
    EXPECT_FALSE(fs::exists(LauncherLinkPath()));
    EXPECT_EQ(fs::exists(choices_.launcher_dir), folder_was_there);
    EXPECT_TRUE(agent_command_.empty());
  }

  ScopedTestEnv env_;
  LocalServices local_;
  test_support::TestReleaseKey release_key_;
  // Held by pointer: the worker's destructor may throw.
  std::unique_ptr<HttpWorker> worker_holder_ = std::make_unique<HttpWorker>();
  HttpWorker& worker_ = *worker_holder_;
  InstallServices services_;
  InstallChoices choices_;
  std::vector<std::string> events_;
  std::string agent_folder_;
  std::string agent_command_;
};

TEST_F(InstallSequenceTest, InstallsRegistersLinksAndStartsTheAgent) {
  const std::string archive = Serve("3.1.0");
  FakeObserver observer;
  InstallResult result = Run(observer);

  ASSERT_EQ(result.outcome, InstallOutcome::kInstalled) << result.user_message;
  EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "3.1.0");
  EXPECT_EQ(ReadFile(choices_.launcher_dir + "/launcherzelvo.exe"), "launcher 3.1.0");
  EXPECT_TRUE(fs::exists(LauncherLinkPath()));
  EXPECT_EQ(agent_folder_, choices_.launcher_dir);
  EXPECT_NE(agent_command_.find("launcherzelvo_agent.exe"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(GetLauncherDataDir()) / "settings.json"));
  EXPECT_EQ(events_,
            (std::vector<std::string>{"launcher-install-start", "launcher-install-finish"}));
  EXPECT_FLOAT_EQ(observer.last_download, 100.0f);
  EXPECT_FLOAT_EQ(observer.last_install, 100.0f);
  // Byte counts of each phase rise to their total: the archive's size, then
  // the unpacked size (the launcher's files of the distribution).
  EXPECT_FALSE(observer.download_bytes.fell);
  EXPECT_EQ(observer.download_bytes.total, archive.size());
  EXPECT_EQ(observer.download_bytes.done, archive.size());
  EXPECT_FALSE(observer.install_bytes.fell);
  EXPECT_GT(observer.install_bytes.total, 0u);
  EXPECT_EQ(observer.install_bytes.done, observer.install_bytes.total);
  EXPECT_EQ(observer.phases,
            (std::vector<InstallPhase>{InstallPhase::kPreparing, InstallPhase::kDownloading,
                                       InstallPhase::kInstalling, InstallPhase::kFinishing}));
  // Nothing of the setup's own stays: no temporary folder, no download.
  EXPECT_TRUE(TempDirs().empty());
  EXPECT_FALSE(fs::exists(DownloadDir()));

  // The same version again: already installed, nothing downloaded.
  local_.ClearRequests();
  FakeObserver again;
  result = Run(again);
  EXPECT_EQ(result.outcome, InstallOutcome::kAlreadyInstalled);
  EXPECT_EQ(result.error_code, error::kAlreadyInstalled);
  EXPECT_TRUE(local_.Requests("/archives/").empty());
  EXPECT_TRUE(TempDirs().empty());
}

// Failures before, during and after the download and the unpacking: each
// reports its code and leaves nothing of the attempt but a partial archive.
TEST_F(InstallSequenceTest, FailuresLeaveNothingHalfDone) {
  struct Case {
    const char* name;
    int code;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      // Its signature no longer matches.
      {"descriptor is an error page", error::kReleaseRefused,
       [&] { local_.SetFault(R"({"kind": "html_error", "path": "/game-center_en/"})"); }},
      {"archive is not the one described", error::kDownload,
       [&] { local_.PutFile(kArchivePath, "something else entirely"); }},
      {"archive is damaged", error::kInstaller,
       [&] {
         std::string damaged = RandomBytes(4096, 7);
         local_.PutFile(kArchivePath, damaged);
         PutDescriptor(R"({"url": ")" + local_.https_url() + "/" + kArchivePath +
                       R"(", "size": 4096, "version": "3.1.0", "sha256": ")" + Sha256Hex(damaged) +
                       "\"}");
       }},
      {"archive of the right size but another SHA-256, unpacked while it downloads",
       error::kDownload,
       [&] {
         const std::string archive = Serve("3.1.0", RandomBytes(3 << 20, 5));
         PutDescriptor(R"({"url": ")" + local_.https_url() + "/" + kArchivePath + R"(", "size": )" +
                       std::to_string(archive.size()) + R"(, "version": "3.1.0", "sha256": ")" +
                       Sha256Hex(archive + "x") + "\"}");
       }},
      {"no space on the launcher folder's drive", error::kNotEnoughSpace,
       [&] { services_.free_space = [](const std::string&) { return 100u; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local_.ClearFaults();
    Serve("3.1.0");
    c.arrange();
    FakeObserver observer;
    InstallResult result = Run(observer);
    EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(result.error_code, c.code) << result.detail;
    EXPECT_FALSE(result.user_message.empty());
    ExpectNothingLeft(false);
    // The entry of a failed new installation is gone altogether.
    EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "DisplayName"), error::exception);
    // At most the one partial archive of this descriptor stays.
    EXPECT_LE(Entries(DownloadDir()).size(), 1u);
  }

  // The space check comes before any download, and its message names both
  // figures.
  local_.ClearFaults();
  local_.ClearRequests();
  Serve("3.1.0");
  PutDescriptor(R"({"url": ")" + local_.https_url() + "/" + kArchivePath +
                R"(", "size": 104857600, "version": "3.1.0", "sha256": ")" + std::string(64, 'a') +
                "\"}");
  services_.free_space = [](const std::string&) { return 20u << 20; };
  FakeObserver observer;
  InstallResult result = Run(observer);
  EXPECT_NE(result.user_message.find("Insufficient disk space: 200 MB needed on the launcher "
                                     "folder's drive, 20 MB free"),
            std::string::npos)
      << result.user_message;
  EXPECT_TRUE(local_.Requests("/archives/").empty());
}

// A descriptor the attempt cannot trust, or one offering an older version
// than the installed one, is refused before any byte of the archive is asked
// for, and the installation stays as it was.
TEST_F(InstallSequenceTest, RefusedReleaseDownloadsNothing) {
  Serve("3.2.0");
  FakeObserver first;
  ASSERT_EQ(Run(first).outcome, InstallOutcome::kInstalled);
  const std::string descriptor_file = local_.root() + "/" + kDescriptorPath;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"an older version than the installed one", [&] { Serve("3.1.0"); },
       FillTexts(TextTable::Get(TextReleaseOlder), {"3.1.0", "3.2.0"})},
      {"changed after signing",
       [&] {
         Serve("3.3.0");
         local_.PutFile(kDescriptorPath, ReadFile(descriptor_file) + " ");
       },
       TextTable::Get(TextReleaseAltered)},
      {"unsigned",
       [&] {
         Serve("3.3.0");
         fs::remove(descriptor_file + ".sig");
       },
       TextTable::Get(TextReleaseUnsigned)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    local_.ClearRequests();
    FakeObserver observer;
    InstallResult result = Run(observer);
    EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(result.error_code, error::kReleaseRefused);
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_TRUE(local_.Requests("/archives/").empty());
    EXPECT_FALSE(observer.Saw(InstallPhase::kDownloading));
    EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "3.2.0");
    EXPECT_TRUE(TempDirs().empty());
  }
}

// The archive is unpacked while it downloads, through every fault of the
// link: what lands in the launcher folder is the archive's content byte for
// byte, and the status line runs once from 0 to 100 without going back.
TEST_F(InstallSequenceTest, UnpacksWhileDownloadingThroughEveryFault) {
  // The first three answers for the archive are the start header, the
  // directory's record and the directory with its packed streams (7zz packs
  // it); faults with "skip": 3 hit the archive's own transfer.
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool network_down;  // the network goes away for a moment mid-download
    bool streamed;      // the server serves ranges from the start
  };
  const std::vector<Case> cases = {
      {"no fault", {}, false, true},
      {"connection cut",
       {R"({"kind": "drop", "path": "/archives/", "after_bytes": 1500000, "skip": 3})"},
       false,
       true},
      {"stalled transfer",
       {R"({"kind": "stall", "path": "/archives/", "seconds": 3, "skip": 3})"},
       false,
       true},
      {"network down", {}, true, true},
      {"range ignored on the resume: starts again from byte 0",
       {R"({"kind": "drop", "path": "/archives/", "after_bytes": 1500000, "skip": 3})",
        R"({"kind": "ignore_range", "path": "/archives/", "skip": 4})"},
       false,
       true},
      {"wrong Content-Range on the resume",
       {R"({"kind": "drop", "path": "/archives/", "after_bytes": 1500000, "skip": 3})",
        R"({"kind": "wrong_content_range", "path": "/archives/", "skip": 4})"},
       false,
       true},
      {"no ranges at all: download, then unpack",
       {R"({"kind": "ignore_range", "path": "/archives/", "count": "always"})"},
       false,
       false},
      {"wrong Content-Range for the directory: download, then unpack",
       {R"({"kind": "wrong_content_range", "path": "/archives/", "skip": 1})"},
       false,
       false},
  };
  const std::string payload = RandomBytes(4 << 20, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local_.ClearFaults();
    ResetInstallCancel();
    if (fs::exists(choices_.launcher_dir)) fs::remove_all(choices_.launcher_dir);
    try {
      DeleteMachineKey(GetProductUninstallKey());
    } catch (const error::exception&) {
    }
    if (fs::exists(LauncherLinkPath())) fs::remove(LauncherLinkPath());
    agent_command_.clear();
    Serve("3.1.0", payload);
    // Slow enough that the unpacking catches up with the download.
    local_.SetFault(
        R"({"kind": "slow", "path": "/archives/", "bytes_per_second": 6000000, "count": "always"})");
    for (const std::string& fault : c.faults) local_.SetFault(fault);
    FakeObserver observer;
    std::thread network;
    if (c.network_down) {
      observer.on_download = [&](float percent) {
        if (percent < 10.0f || network.joinable()) return;
        // Down until the download has noticed, however slow the machine.
        network = std::thread([&] {
          local_.SetNetworkDown(true);
          for (int i = 0; i < 200 && !observer.lost; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          local_.SetNetworkDown(false);
        });
      };
    }
    const std::size_t crumbs = install_test::BreadcrumbCount();
    InstallResult result = Run(observer);
    if (network.joinable()) network.join();

    ASSERT_EQ(result.outcome, InstallOutcome::kInstalled) << result.detail;
    EXPECT_EQ(ReadFile(choices_.launcher_dir + "/data/payload.bin"), payload);
    EXPECT_EQ(ReadFile(choices_.launcher_dir + "/launcherzelvo.exe"), "launcher 3.1.0");
    EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "3.1.0");
    const std::vector<std::string> crumbs_now = install_test::BreadcrumbsSince(crumbs);
    const bool streamed =
        std::any_of(crumbs_now.begin(), crumbs_now.end(), [](const std::string& l) {
          return l.find("Unpacking while downloading") != std::string::npos;
        });
    EXPECT_EQ(streamed, c.streamed);
    if (c.network_down) {
      EXPECT_EQ(observer.connection, (std::vector<bool>{false, true}));
    }
    ASSERT_FALSE(observer.status_line.empty());
    EXPECT_TRUE(std::is_sorted(observer.status_line.begin(), observer.status_line.end()));
    EXPECT_FLOAT_EQ(observer.status_line.back(), 100.0f);
    EXPECT_EQ(observer.phases.back(), InstallPhase::kFinishing);
    EXPECT_TRUE(TempDirs().empty());
    EXPECT_FALSE(fs::exists(DownloadDir()));
  }
}

TEST_F(InstallSequenceTest, AgentThatCannotStartLeavesTheCompleteInstallation) {
  Serve("3.1.0");
  services_.start_agent = [](const std::string&, const std::string&) {
    throw error::exception(error::kCreateProcess, "no agent");
  };
  FakeObserver observer;
  InstallResult result = Run(observer);
  EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
  EXPECT_EQ(result.error_code, error::kCreateProcess);
  EXPECT_TRUE(HasVersion());
  EXPECT_TRUE(fs::exists(choices_.launcher_dir + "/launcherzelvo.exe"));
  EXPECT_TRUE(TempDirs().empty());
}

// A cancel at any point ends as cancelled, never as an error, and removes
// what this attempt made.
TEST_F(InstallSequenceTest, CancelAtEachPointIsNoErrorAndUndoesTheAttempt) {
  using CancelAt = FakeObserver::CancelAt;
  const std::string payload = RandomBytes(3 << 20, 1);
  for (CancelAt at : {CancelAt::kPreparing, CancelAt::kDownloading, CancelAt::kInstalling}) {
    SCOPED_TRACE(static_cast<int>(at));
    ResetInstallCancel();
    local_.ClearFaults();
    Serve("3.1.0", payload);
    if (at == CancelAt::kDownloading) {
      local_.SetFault(
          R"({"kind": "slow", "path": "/archives/", "bytes_per_second": 200000, "count": "always"})");
    }
    FakeObserver observer(at);
    InstallResult result = Run(observer);
    EXPECT_EQ(result.outcome, InstallOutcome::kCancelled) << result.user_message;
    EXPECT_EQ(result.error_code, 0);
    ExpectNothingLeft(false);
    EXPECT_TRUE(observer.Saw(InstallPhase::kCleaningUp));
  }
}

// An installed launcher survives a cancelled or failed upgrade: its folder,
// entry and link stay as they were.
TEST_F(InstallSequenceTest, CancelledOrFailedUpgradeKeepsTheOldInstallation) {
  Serve("3.1.0");
  FakeObserver first;
  ASSERT_EQ(Run(first).outcome, InstallOutcome::kInstalled);
  const std::string key = GetProductUninstallKey();
  const std::string link = ReadFile(LauncherLinkPath());

  using CancelAt = FakeObserver::CancelAt;
  const std::string payload = RandomBytes(3 << 20, 2);
  for (CancelAt at : {CancelAt::kDownloading, CancelAt::kInstalling, CancelAt::kNever}) {
    SCOPED_TRACE(static_cast<int>(at));
    ResetInstallCancel();
    local_.ClearFaults();
    Serve("3.2.0", payload);
    if (at == CancelAt::kDownloading) {
      local_.SetFault(
          R"({"kind": "slow", "path": "/archives/", "bytes_per_second": 200000, "count": "always"})");
    }
    if (at == CancelAt::kNever) local_.PutFile(kArchivePath, "not the archive");
    FakeObserver observer(at);
    agent_command_.clear();
    InstallResult result = Run(observer);
    EXPECT_EQ(result.outcome,
              at == CancelAt::kNever ? InstallOutcome::kFailed : InstallOutcome::kCancelled);
    EXPECT_FALSE(choices_.owns_launcher_dir);
    EXPECT_EQ(ReadRegistryString(key, "Version"), "3.1.0");
    EXPECT_EQ(ReadRegistryString(key, "InstallLocation"), choices_.launcher_dir);
    EXPECT_TRUE(fs::exists(choices_.launcher_dir + "/launcherzelvo.exe"));
    EXPECT_EQ(ReadFile(LauncherLinkPath()), link);
    EXPECT_TRUE(TempDirs().empty());
  }
}

// Temporary folders of setups that are gone are removed when an attempt
// starts; those of running setups and unmarked ones stay. Old downloads go,
// the current descriptor's partial archive stays for the next attempt.
TEST_F(InstallSequenceTest, CleansStaleTempFoldersAndOldDownloads) {
  const std::string stale = env_.tmp() + "/launcherzelvo_setup_AAAAAA";
  const std::string running = env_.tmp() + "/launcherzelvo_setup_BBBBBB";
  const std::string unmarked = env_.tmp() + "/launcherzelvo_setup_CCCCCC";
  WriteFile(stale + "/" + kTempOwnerFile, "999999999");
  WriteFile(stale + "/launcher.tmp", "partial");
  WriteFile(running + "/" + kTempOwnerFile, "1");  // init: always there
  WriteFile(unmarked + "/launcher.tmp", "partial");
  WriteFile(DownloadDir() + "/launcher-0.9-123.7z", "an older partial archive");

  // Ten attempts whose archive download breaks off.
  const std::string archive = Serve("3.1.0", RandomBytes(200000, 3));
  local_.SetFault(R"({"kind": "drop", "path": "/archives/", "after_bytes": 0, "count": "always"})");
  for (int i = 0; i < 10; ++i) {
    FakeObserver observer;
    EXPECT_EQ(Run(observer).outcome, InstallOutcome::kFailed);
  }
  std::vector<std::string> left = TempDirs();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"launcherzelvo_setup_BBBBBB", "launcherzelvo_setup_CCCCCC"}));
  SetupDescriptor descriptor;
  descriptor.version = "3.1.0";
  descriptor.size = static_cast<std::uint32_t>(archive.size());
  descriptor.sha256 = Sha256Hex(archive);
  const std::string partial = ArchiveFileFor(DownloadDir(), descriptor);
  for (const std::string& name : Entries(DownloadDir())) {
    EXPECT_EQ(name.rfind(fs::path(partial).filename().string(), 0), 0u) << name;
  }
}

// Everything an installation consists of, to compare before and after.
struct InstalledState {
  std::map<std::string, std::string> files;  // the launcher folder, "<dir>" for folders
  std::vector<std::string> beside;           // the folder's siblings (staging, previous)
  bool key = false;
  std::map<std::string, std::vector<std::uint8_t>> entry;
  std::optional<std::string> link;
  std::optional<std::string> settings;
  bool journal = false;

  bool operator==(const InstalledState& o) const {
    return files == o.files && beside == o.beside && key == o.key && entry == o.entry &&
           link == o.link && settings == o.settings && journal == o.journal;
  }
};

std::ostream& operator<<(std::ostream& out, const InstalledState& state) {
  out << "files:";
  for (const auto& [path, content] : state.files)
    out << " " << path << "(" << content.size() << ")";
  out << " beside:";
  for (const auto& name : state.beside) out << " " << name;
  out << " entry:";
  for (const auto& [name, bytes] : state.entry) out << " " << name << "(" << bytes.size() << ")";
  out << " link:" << state.link.has_value() << " settings:" << state.settings.has_value()
      << " journal:" << state.journal;
  return out;
}

std::optional<std::string> FileContent(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  return ReadFile(path);
}

InstalledState StateOf(const std::string& launcher_dir) {
  InstalledState state;
  if (fs::exists(launcher_dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(launcher_dir)) {
      const std::string relative = fs::relative(entry.path(), launcher_dir).string();
      state.files[relative] = entry.is_directory() ? "<dir>" : ReadFile(entry.path().string());
    }
  }
  const fs::path folder(launcher_dir);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name != folder.filename().string() && name.rfind(folder.filename().string(), 0) == 0) {
      state.beside.push_back(name);
    }
  }
  const std::string key = GetProductUninstallKey();
  state.key = RegistryKeyExists(key);
  std::vector<std::string> names = {"gcid", "userid", kCreatedKeyValueName};
  for (const EntryValue& value : kEntryValues) names.push_back(value.name);
  for (const std::string& name : names) {
    try {
      state.entry[name] = ReadRegistryValue(key, name);
    } catch (const error::exception&) {
    }
  }
  state.link = FileContent(LauncherLinkPath());
  state.settings = FileContent(JoinPath(GetLauncherDataDir(), kLauncherSettingsFile));
  state.journal = fs::exists(JoinPath(GetLauncherDataDir(), kJournalFileName));
  return state;
}

// The programs of both versions, and each version's files of its own.
const std::map<std::string, std::string> kOldFiles = {
    {"launcherzelvo.exe", "launcher 3.1.0"}, {"launcherzelvo_agent.exe", "agent 3.1.0"},
    {"uninstall.exe", "uninstaller 3.1.0"},  {"data/common.bin", "common, as 3.1.0 has it"},
    {"data/old_only.bin", "only in 3.1.0"},  {"old_folder/library.dll", "an old library"},
};
const std::map<std::string, std::string> kNewFiles = {
    {"launcherzelvo.exe", "launcher 3.2.0"}, {"launcherzelvo_agent.exe", "agent 3.2.0"},
    {"uninstall.exe", "uninstaller 3.2.0"},  {"data/common.bin", "common, 3.2.0"},
    {"data/new_only.bin", "only in 3.2.0"},  {"new_folder/library.dll", "a new library"},
};
// What the launcher writes into its folder itself: stays through upgrades.
const std::map<std::string, std::string> kLauncherWritten = {
    {"logs/launcher.log", "the launcher's own log"},
    {"data/cache.db", "the launcher's cache"},
};

// Runs the sequence in this test program's child, which kills itself with
// SIGKILL at `point` (InstallSequenceChild below). True when it was killed
// (the shell between reports that as 128 + 9). The child trusts the
// release key whose public half is `trusted_pem`.
bool RunChildKilledAt(ScopedTestEnv& env, const LocalServices& local, const InstallChoices& choices,
                      const std::string& trusted_pem, const std::string& point) {
  env.Set("LZ_CHILD_KILL_AT", point);
  env.Set("LZ_CHILD_TRUSTED_KEY", trusted_pem);
  env.Set("LZ_CHILD_HTTPS", local.https_url());
  env.Set("LZ_CHILD_HTTP", local.http_url());
  env.Set("LZ_CHILD_LAUNCHER_DIR", choices.launcher_dir);
  env.Set("LZ_CHILD_GAMES_DIR", choices.games_dir);
  env.Set("LZ_CHILD_OWNS", choices.owns_launcher_dir ? "1" : "0");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self +
                              "' --gtest_filter=InstallSequenceChild.RunsUntilKilledAtAPoint "
                              "--gtest_also_run_disabled_tests >'" +
                              env.root() + "/child.log' 2>&1";
  const int status = std::system(command.c_str());
  env.Set("LZ_CHILD_KILL_AT", "");
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

// The interruption table: a first install and an upgrade, interrupted at
// each named point by a cancel, a failure or a kill. After each the old
// installation (or nothing) is there exactly as before (after a kill, once
// the next start has recovered), and the next run installs the version
// offered completely: exactly its files, plus what the launcher wrote itself.
TEST_F(InstallSequenceTest, InterruptedAtEachStepLeavesTheOldInstallationAndTheNextRunCompletes) {
  enum class How { kCancel, kFailure, kKill };
  const std::vector<std::string> points = {
      "download", "staging",  "swap",  "swap: old moved aside", "swap: new in place", "entry",
      "link",     "settings", "commit"};
  const std::string key = GetProductUninstallKey();
  const fs::path apps = fs::path(choices_.launcher_dir).parent_path();
  auto clear_all = [&] {
    fs::remove_all(apps);
    fs::create_directories(apps);
    if (RegistryKeyExists(key)) DeleteProductUninstallKey();
    fs::remove_all(GetLauncherDataDir());
    if (fs::exists(LauncherLinkPath())) fs::remove(LauncherLinkPath());
    ResetInstallCancel();
    services_.checkpoint = nullptr;
  };
  std::map<std::string, std::string> expected;  // the new version's folder after the next run
  for (const auto& [path, content] : kNewFiles) expected[path] = content;
  for (const char* dir : {"data", "new_folder"}) expected[dir] = "<dir>";

  for (const bool upgrade : {false, true}) {
    for (const How how : {How::kCancel, How::kFailure, How::kKill}) {
      for (const std::string& point : points) {
        if (!upgrade && point == "swap: old moved aside") continue;  // renames an empty folder
        const char* how_name = how == How::kCancel    ? "cancel"
                               : how == How::kFailure ? "failure"
                                                      : "kill";
        SCOPED_TRACE(std::string(upgrade ? "upgrade" : "first install") + ", " + how_name + " at " +
                     point);
        clear_all();
        if (upgrade) {
          ServeTree("3.1.0", kOldFiles);
          FakeObserver first;
          ASSERT_EQ(Run(first).outcome, InstallOutcome::kInstalled);
          for (const auto& [path, content] : kLauncherWritten) {
            WriteFile(choices_.launcher_dir + "/" + path, content);
          }
        }
        const InstalledState before = StateOf(choices_.launcher_dir);
        ServeTree("3.2.0", kNewFiles);
        agent_command_.clear();

        choices_.owns_launcher_dir = PrepareLauncherDir(choices_.launcher_dir);
        if (how == How::kKill) {
          ASSERT_TRUE(RunChildKilledAt(env_, local_, choices_, release_key_.PublicKeyPem(), point))
              << ReadFile(env_.root() + "/child.log");
          // What the next start does first.
          InstallJournal::Recover(GetLauncherDataDir());
        } else {
          services_.checkpoint = [&](const std::string& at) {
            if (at != point) return;
            if (how == How::kCancel) RequestInstallCancel();
            if (how == How::kFailure) throw error::exception(error::kInstaller, "injected");
          };
          FakeObserver observer;
          const InstallResult result = RunInstallSequence(choices_, services_, observer);
          EXPECT_EQ(result.outcome,
                    how == How::kCancel ? InstallOutcome::kCancelled : InstallOutcome::kFailed)
              << result.detail;
          if (how == How::kFailure) {
            EXPECT_EQ(result.detail, "injected");
          }
          EXPECT_TRUE(agent_command_.empty());
        }
        InstalledState after = StateOf(choices_.launcher_dir);
        if (!upgrade && how == How::kKill) {
          // The folder PrepareLauncherDir made before the attempt started.
          EXPECT_EQ(after.files, (std::map<std::string, std::string>{}));
          after.files.clear();
          fs::remove(choices_.launcher_dir);
          after = StateOf(choices_.launcher_dir);
        }
        EXPECT_EQ(after, before);
        // A killed attempt's temporary folder goes at the next start.
        if (how != How::kKill) {
          EXPECT_TRUE(TempDirs().empty());
        }

        // The next run installs 3.2.0 completely.
        ResetInstallCancel();
        services_.checkpoint = nullptr;
        agent_command_.clear();
        FakeObserver again;
        const InstallResult result = Run(again);
        ASSERT_EQ(result.outcome, InstallOutcome::kInstalled) << result.detail;
        InstalledState installed = StateOf(choices_.launcher_dir);
        std::map<std::string, std::string> want = expected;
        if (upgrade) {
          for (const auto& [path, content] : kLauncherWritten) want[path] = content;
          want["logs"] = "<dir>";
        }
        ASSERT_TRUE(installed.files.count(kManifestFileName));
        installed.files.erase(kManifestFileName);
        EXPECT_EQ(installed.files, want);
        EXPECT_TRUE(installed.beside.empty());
        EXPECT_FALSE(installed.journal);
        EXPECT_TRUE(TempDirs().empty());
        EXPECT_EQ(ReadRegistryString(key, "Version"), "3.2.0");
        EXPECT_FALSE(agent_command_.empty());
      }
    }
  }
}

// The kill side of the table above: runs the sequence with what the parent
// put in the environment and kills itself at the named point. Skipped when
// run as an ordinary test.
TEST(InstallSequenceChild, RunsUntilKilledAtAPoint) {
  const char* point = std::getenv("LZ_CHILD_KILL_AT");
  if (point == nullptr || *point == '\0') GTEST_SKIP() << "only as the child of a kill test";
  HttpWorker worker;
  InstallServices services;
  services.worker = &worker;
  auto& d = services.downloader;
  d = DownloaderSettings::Defaults();
  const std::string https = std::getenv("LZ_CHILD_HTTPS");
  const std::string http = std::getenv("LZ_CHILD_HTTP");
  d.descriptor_url = https + "/" + kDescriptorPath;
  d.probe_url = https + "/";
  d.game_list_url = http + "/launcher/production";
  d.game_meta_url = http + "/launcher_test/meta/" + std::string(kGameId) + ".json";
  TrustedKey trusted;
  trusted.id = "test";
  ASSERT_TRUE(ParseEcP256PublicKeyPem(std::getenv("LZ_CHILD_TRUSTED_KEY"), &trusted.key));
  d.trusted_keys = {trusted};
  const std::string target = point;
  services.checkpoint = [&](const std::string& at) {
    if (at == target) raise(SIGKILL);
  };
  services.start_agent = [](const std::string&, const std::string&) {};
  InstallChoices choices;
  choices.launcher_dir = std::getenv("LZ_CHILD_LAUNCHER_DIR");
  choices.games_dir = std::getenv("LZ_CHILD_GAMES_DIR");
  choices.owns_launcher_dir = std::string(std::getenv("LZ_CHILD_OWNS")) == "1";
  CancelToken cancel;
  services.cancel = &cancel;
  FakeObserver observer;
  const InstallResult result = RunInstallSequence(choices, services, observer);
  FAIL() << "not killed at " << target << ": " << static_cast<int>(result.outcome) << " "
         << result.detail;
}

// A program that holds a file of the installed folder stops the upgrade
// before anything moved, with an error naming the file (on Windows a running
// program does so; here the check is replaced through the swap's first
// rename failing the same way).
TEST_F(InstallSequenceTest, UpgradeThatCannotMoveTheOldFolderKeepsItAndSaysWhy) {
  ServeTree("3.1.0", kOldFiles);
  FakeObserver first;
  ASSERT_EQ(Run(first).outcome, InstallOutcome::kInstalled);
  const InstalledState before = StateOf(choices_.launcher_dir);
  ServeTree("3.2.0", kNewFiles);
  // Something of the previous folder's name is in the way: the rename that
  // moves the old version aside fails.
  services_.checkpoint = [&](const std::string& at) {
    if (at == "swap") WriteFile(choices_.launcher_dir + ".setup-old", "in the way");
  };
  FakeObserver observer;
  const InstallResult result = Run(observer);
  EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
  EXPECT_EQ(result.error_code, error::kRenameFile);
  EXPECT_NE(result.detail.find(choices_.launcher_dir + " -> "), std::string::npos) << result.detail;
  fs::remove(choices_.launcher_dir + ".setup-old");
  EXPECT_EQ(StateOf(choices_.launcher_dir), before);
}

// An installation made before manifests existed: upgraded as in place,
// nothing of the folder removed; the next upgrade knows the files.
TEST_F(InstallSequenceTest, UpgradeOfAnInstallationWithoutManifestRemovesNothing) {
  ServeTree("3.1.0", kOldFiles);
  FakeObserver first;
  ASSERT_EQ(Run(first).outcome, InstallOutcome::kInstalled);
  fs::remove(choices_.launcher_dir + "/" + kManifestFileName);
  ServeTree("3.2.0", kNewFiles);
  FakeObserver second;
  ASSERT_EQ(Run(second).outcome, InstallOutcome::kInstalled);
  EXPECT_EQ(ReadFile(choices_.launcher_dir + "/data/old_only.bin"), "only in 3.1.0");
  EXPECT_EQ(ReadFile(choices_.launcher_dir + "/data/common.bin"), "common, 3.2.0");
  EXPECT_EQ(ReadManifest(choices_.launcher_dir).manifest.version, "3.2.0");
}

TEST(InstallSequenceHelpers, ArchiveFileNameAndRequiredSpace) {
  SetupDescriptor d;
  d.version = "3.1.0 beta/2";
  d.size = 1000;
  EXPECT_EQ(ArchiveFileFor("/d", d), "/d/launcher-3.1.0_beta_2-1000.7z");
  d.sha256 = std::string(64, 'a');
  EXPECT_EQ(ArchiveFileFor("/d", d), "/d/launcher-3.1.0_beta_2-1000-aaaaaaaaaaaaaaaa.7z");
  // Archive still to come plus the unpacked size (the archive's until known).
  EXPECT_EQ(RequiredSpace(d, 0), 2000u);
  EXPECT_EQ(RequiredSpace(d, 400), 1600u);
  EXPECT_EQ(RequiredSpace(d, 5000), 1000u);
}

TEST(InstallSequenceHelpers, LauncherFolderIsOwnedOnlyWhenNewOrEmpty) {
  ScopedTestEnv env;
  const std::string missing = env.root() + "/a/new";
  const std::string empty = env.root() + "/empty";
  const std::string full = env.root() + "/full";
  ASSERT_TRUE(CreateDirectories(empty));
  WriteFile(full + "/keep.txt", "x");
  EXPECT_TRUE(PrepareLauncherDir(missing));
  EXPECT_TRUE(fs::is_directory(missing));
  EXPECT_TRUE(PrepareLauncherDir(empty));
  EXPECT_FALSE(PrepareLauncherDir(full));
}

}  // namespace
}  // namespace lzelvo_setup
