// Verify and repair against the local services and the POSIX backends: an
// intact installation left as it was, damaged files restored from their
// blocks alone, a server without byte ranges, an installation without a
// manifest, and a file that would be written through a link.
#include "flows/repair_sequence.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/string_util.h"
#include "install/installer.h"
#include "install/manifest.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/local_services.h"
#include "support/release_signing.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::LocalServices;
using test_support::RandomBytes;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::Sha256Hex;
using test_support::WriteFile;

constexpr char kArchivePath[] = "archives/launcher.7z";
constexpr char kDescriptorPath[] = "game-center_en/setup_desc.json";
constexpr char kVersion[] = "3.2.0";

// Every file below `dir` with its content and change time: what a repair
// may not touch.
struct FileState {
  std::string content;
  long long changed_ns = 0;
  ino_t inode = 0;
  bool operator==(const FileState& o) const {
    return content == o.content && changed_ns == o.changed_ns && inode == o.inode;
  }
};
std::map<std::string, FileState> Snapshot(const std::string& dir) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    struct stat st;
    stat(entry.path().c_str(), &st);
    files[fs::relative(entry.path(), dir).string()] = {
        ReadFile(entry.path().string()), st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
        st.st_ino};
  }
  return files;
}

class Observer : public RepairObserver {
 public:
  void OnPhase(RepairPhase phase) override {
    phases.push_back(phase);
    last_ = -1.0f;
  }
  void OnProgress(float percent) override {
    if (percent < last_ || percent > 100.0f) fell = true;
    last_ = percent;
    progress.push_back(percent);
  }
  std::vector<RepairPhase> phases;
  std::vector<float> progress;
  bool fell = false;  // fell within a phase, or past 100

 private:
  float last_ = -1.0f;
};

class RepairSequenceTest : public ::testing::Test {
 protected:
  RepairSequenceTest() {
    services_.worker = worker_.get();
    auto& d = services_.downloader;
    d = DownloaderSettings::Defaults();
    d.descriptor_url = local_.https_url() + "/" + kDescriptorPath;
    d.probe_url = local_.https_url() + "/";
    d.connect_timeout_ms = 2000;
    d.retry_delay = std::chrono::milliseconds(50);
    d.max_attempts_without_progress = 2;
    TrustedKey trusted;
    trusted.id = "test";
    EXPECT_TRUE(ParseEcP256PublicKeyPem(release_key_.PublicKeyPem(), &trusted.key));
    d.trusted_keys = {trusted};
    folder_ = env_.root() + "/apps/Zelvo Vizo Zezori EN";
  }

  // Packs `files` random files (of `size` bytes and a little more each, in
  // two folders) with 7zz `switches`, serves the archive with its
  // descriptor, installs it and writes its manifest.
  void InstallServed(int files, size_t size, const std::string& switches) {
    const std::string src = env_.root() + "/dist";
    WriteFile(src + "/launcherzelvo.exe", "launcher");
    WriteFile(src + "/launcherzelvo_agent.exe", "agent");
    WriteFile(src + "/uninstall.exe", "uninstaller");
    for (int i = 0; i < files; ++i) {
      WriteFile(src + (i % 2 ? "/data/" : "/bin/") + "f" + std::to_string(i) + ".bin",
                RandomBytes(size + static_cast<size_t>(i % 7), static_cast<unsigned>(i) + 1));
    }
    WriteFile(src + "/data/empty.txt", "");
    archive_file_ = env_.root() + "/launcher.7z";
    const std::string command = "cd '" + src + "' && 7zz a -bd -bso0 -bsp0 " + switches + " '" +
                                archive_file_ + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    archive_ = ReadFile(archive_file_);
    local_.PutFile(kArchivePath, archive_);
    const std::string descriptor = R"({"url": ")" + local_.https_url() + "/" + kArchivePath +
                                   R"(", "size": )" + std::to_string(archive_.size()) +
                                   R"(, "version": ")" + kVersion + R"(", "sha256": ")" +
                                   Sha256Hex(archive_) + R"(", "expires": "2999-01-01T00:00:00Z"})";
    local_.PutFile(kDescriptorPath, descriptor);
    local_.PutFile(std::string(kDescriptorPath) + ".sig",
                   release_key_.SignatureFile("test", descriptor));
    Installer::Install(archive_file_, kVersion, folder_, false, nullptr);
    WriteManifest(folder_, ManifestOfArchive(archive_file_, kVersion, folder_));
    local_.ClearRequests();
  }

  RepairResult Run(Observer& observer) { return RunRepairSequence(services_, observer); }

  // Back to nothing installed and nothing served, for the next case.
  void TearDownServed() {
    local_.ClearFaults();
    fs::remove_all(folder_);
    fs::remove_all(env_.root() + "/dist");
    if (!archive_file_.empty()) fs::remove(archive_file_);
  }

  // The archive bytes the services sent: the sum of the ranges asked for
  // (the whole archive for a request without one).
  std::uint64_t ArchiveBytesServed() {
    std::uint64_t bytes = 0;
    for (const auto& request : local_.Requests("/archives/")) {
      auto range = request.headers.find("range");
      if (range == request.headers.end()) {
        bytes += archive_.size();
        continue;
      }
      unsigned long long first = 0, last = 0;
      EXPECT_EQ(std::sscanf(range->second.c_str(), "bytes=%llu-%llu", &first, &last), 2)
          << range->second;
      bytes += last - first + 1;
    }
    return bytes;
  }

  ScopedTestEnv env_;
  LocalServices local_;
  test_support::TestReleaseKey release_key_;
  std::unique_ptr<HttpWorker> worker_ = std::make_unique<HttpWorker>();
  InstallServices services_;
  std::string folder_;
  std::string archive_file_;
  std::string archive_;
};

TEST_F(RepairSequenceTest, IntactInstallationIsLeftAsItWasWithoutARequest) {
  InstallServed(20, 3000, "-mx=1 -ms=4f");
  const auto before = Snapshot(folder_);
  Observer observer;
  const RepairResult result = Run(observer);
  EXPECT_EQ(result.outcome, RepairOutcome::kIntact) << result.detail;
  EXPECT_EQ(result.checked, 24u);  // three programs, twenty files, one empty
  EXPECT_EQ(result.damaged, 0u);
  EXPECT_EQ(result.repaired, 0u);
  EXPECT_EQ(result.archive_bytes_fetched, 0u);
  EXPECT_TRUE(local_.Requests().empty());
  EXPECT_TRUE(Snapshot(folder_) == before);
  EXPECT_EQ(observer.phases, std::vector<RepairPhase>{RepairPhase::kChecking});
  EXPECT_FLOAT_EQ(observer.progress.back(), 100.0f);
}

// Two files deleted, one changed by a byte (its size kept) and one cut
// short, in different blocks: only their blocks are fetched, only they are
// rewritten; so it goes with and without a manifest, and from a server that
// serves no byte ranges (the whole archive then).
TEST_F(RepairSequenceTest, DamagedFilesAreRestoredFromTheirBlocksAlone) {
  struct Case {
    const char* name;
    bool manifest;
    bool ranges;
  };
  for (const Case& c : {Case{"ranges", true, true}, Case{"no manifest", false, true},
                        Case{"no ranges", true, false}}) {
    SCOPED_TRACE(c.name);
    TearDownServed();
    InstallServed(40, 20000, "-mx=1 -ms=4f");
    if (!c.manifest) fs::remove(ManifestPath(folder_));
    if (!c.ranges)
      local_.SetFault(R"({"kind": "ignore_range", "path": "/archives/", "count": "always"})");
    const auto intact = Snapshot(folder_);
    fs::remove(folder_ + "/bin/f0.bin");
    fs::remove_all(folder_ + "/data");  // every file of the folder, the empty one too
    {
      std::string changed = ReadFile(folder_ + "/bin/f20.bin");
      changed[100] ^= 1;
      WriteFile(folder_ + "/bin/f20.bin", changed);
      fs::resize_file(folder_ + "/bin/f38.bin", 10);
    }
    const auto damaged = Snapshot(folder_);

    Observer observer;
    const RepairResult result = Run(observer);
    ASSERT_EQ(result.outcome, RepairOutcome::kRepaired) << result.detail;
    EXPECT_EQ(result.checked, 44u);
    EXPECT_EQ(result.damaged, 24u);  // 20 in data/, f0, f20, f38, and empty.txt
    EXPECT_EQ(result.repaired, 24u);
    EXPECT_EQ(result.whole_archive, !c.ranges);
    EXPECT_FALSE(observer.fell);
    const auto after = Snapshot(folder_);
    for (const auto& [name, state] : intact) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_EQ(after.at(name).content, state.content) << name;
      // A file that was intact is the same file, never written.
      if (damaged.count(name) && damaged.at(name).content == state.content) {
        EXPECT_TRUE(after.at(name) == damaged.at(name)) << name;
      }
    }
    if (c.ranges) {
      // f0, f20, f38 lie in three blocks of ten, data/ in the others: less
      // than the whole archive, and no request without a range.
      EXPECT_EQ(result.archive_bytes_fetched, ArchiveBytesServed());
      EXPECT_LT(result.archive_bytes_fetched, archive_.size());
      for (const auto& request : local_.Requests("/archives/")) {
        EXPECT_EQ(request.headers.count("range"), 1u);
      }
    } else {
      // The start header's range was answered with the whole archive and
      // broken off; then one download of all of it.
      EXPECT_EQ(result.archive_bytes_fetched, archive_.size());
      int whole = 0;
      for (const auto& request : local_.Requests("/archives/")) {
        whole += request.headers.count("range") == 0;
      }
      EXPECT_EQ(whole, 1);
    }
  }
}

// One damaged file of a 3,000-file archive: what is fetched depends on the
// archive's solid blocks (7zz -ms=1m: blocks of one megabyte).
TEST_F(RepairSequenceTest, OneDamagedFileOfAThousandsFetchesItsBlock) {
  InstallServed(3000, 3000, "-mx=1 -ms=1m");
  fs::remove(folder_ + "/data/f1501.bin");
  Observer observer;
  const RepairResult result = Run(observer);
  ASSERT_EQ(result.outcome, RepairOutcome::kRepaired) << result.detail;
  EXPECT_EQ(result.checked, 3004u);
  EXPECT_EQ(result.repaired, 1u);
  EXPECT_EQ(result.archive_bytes_fetched, ArchiveBytesServed());
  EXPECT_LT(result.archive_bytes_fetched, archive_.size() / 4);
  std::printf("one damaged file of 3000: %llu of %zu archive bytes fetched\n",
              static_cast<unsigned long long>(result.archive_bytes_fetched), archive_.size());
}

// A folder of the installation replaced by a link to a folder outside: the
// file that would be written through it is refused, the others repaired.
TEST_F(RepairSequenceTest, FileReachedThroughALinkIsNotWritten) {
  InstallServed(8, 2000, "-mx=1 -ms=4f");
  const std::string outside = env_.root() + "/outside";
  fs::create_directories(outside);
  fs::remove_all(folder_ + "/data");
  fs::create_directory_symlink(outside, folder_ + "/data");
  fs::remove(folder_ + "/bin/f0.bin");
  Observer observer;
  const RepairResult result = Run(observer);
  EXPECT_EQ(result.outcome, RepairOutcome::kFailed);
  EXPECT_EQ(result.error_code, error::kRemoveFile);
  EXPECT_NE(result.detail.find("reached through a link"), std::string::npos) << result.detail;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::exists(folder_ + "/bin/f0.bin"));
  EXPECT_EQ(result.repaired, 1u);
}

TEST_F(RepairSequenceTest, CancelBeforeTheFetchChangesNothing) {
  InstallServed(8, 2000, "-mx=1 -ms=4f");
  fs::remove(folder_ + "/bin/f0.bin");
  bool cancel = false;
  struct CancelAtFetch : Observer {
    bool* cancel;
    void OnPhase(RepairPhase phase) override {
      if (phase == RepairPhase::kFetching) *cancel = true;
    }
  } cancelling;
  cancelling.cancel = &cancel;
  const RepairResult result =
      RunRepairSequence(services_, cancelling, [&cancel] { return cancel; });
  EXPECT_EQ(result.outcome, RepairOutcome::kCancelled);
  EXPECT_FALSE(fs::exists(folder_ + "/bin/f0.bin"));
  EXPECT_TRUE(local_.Requests("/archives/").empty());
}

}  // namespace
}  // namespace lzelvo_setup
