#include "flows/install_sequence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/growing_archive.h"
#include "base/build_constants.h"
#include "base/error.h"
#include "flows/progress_estimate.h"
#include "install/folder_swap.h"
#include "install/install_journal.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "install/manifest.h"
#include "install/uninstaller.h"
#include "net/offline_package.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

// The flow's breadcrumbs and error events keep the wizard's category: they
// are the same steps the user drives from the window.
constexpr const char kCategory[] = "Wizard";
// The 7z start header: signature, version and where the directory lies.
constexpr std::uint64_t kStartHeaderBytes = 32;

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }

// Ends the attempt as cancelled from any step.
struct Cancelled {};

std::uint64_t FileSizeOrZero(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(FileSystemPath(path), ignored);
  return ignored ? 0 : static_cast<std::uint64_t>(size);
}

// Removes everything in `dir` except the files whose names begin with the
// name of `keep` (the archive and whatever the downloader keeps beside it).
void PruneDownloads(const std::string& dir, const std::string& keep) {
  const std::string keep_name =
      keep.empty() ? std::string() : FileSystemPath(keep).filename().u8string();
  std::error_code error;
  std::vector<std::string> doomed;
  for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(dir), error)) {
    const std::string name = entry.path().filename().u8string();
    if (!keep_name.empty() && name.compare(0, keep_name.size(), keep_name) == 0) continue;
    doomed.push_back(JoinPath(dir, name));
  }
  for (const std::string& path : doomed) {
    Breadcrumb() << "Remove old download: " << path;
    try {
      std::error_code kind_error;
      const auto status = std::filesystem::symlink_status(FileSystemPath(path), kind_error);
      if (std::filesystem::is_directory(status)) {
        RemoveDirectoryTree(path);
      } else if (FileExists(path)) {
        RemoveFile(path);  // a file, or a link as a link
      }
    } catch (const error::exception& e) {
      Breadcrumb() << "Cannot remove old download: " << e.what();
    }
  }
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Passes on byte counts of one phase at most every few milliseconds (the
// last one, done == total, always), and never one below the last passed on.
class BytesThrottle {
 public:
  bool ShouldReport(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (reported_ && done <= last_) return false;
    if (reported_ && done != total && now - last_at_ < kInterval) return false;
    reported_ = true;
    last_ = done;
    last_at_ = now;
    return true;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{20};
  bool reported_ = false;
  std::uint64_t last_ = 0;
  std::chrono::steady_clock::time_point last_at_{};
};

// Lets `worker` see `token`'s cancel for the lifetime of the object.
class WatchedToken {
 public:
  WatchedToken(HttpWorker& worker, const CancelToken& token) : worker_(worker) {
    worker_.WatchCancelToken(&token);
  }
  ~WatchedToken() { worker_.WatchCancelToken(nullptr); }
  WatchedToken(const WatchedToken&) = delete;
  WatchedToken& operator=(const WatchedToken&) = delete;

 private:
  HttpWorker& worker_;
};

class JointProgress;

// Where the archive's directory lies and the file that holds it, fetched as
// byte ranges before the download.
struct ArchiveTail {
  std::string file;
  std::uint64_t start = 0;
};

// What became of a download and an unpacking run side by side.
struct SideBySide {
  enum class Outcome {
    kUnpacked,        // both ended well
    kDownloadFailed,  // the download or the archive's check failed: `failure`
    kUnpackFailed,    // the unpacking failed on an archive that stayed the same: `failure`
    kArchiveChanged,  // the download started again from byte 0, or the directory read first
                      // is not the checked archive's, after the unpacking had read bytes
  };
  Outcome outcome = Outcome::kUnpacked;
  std::exception_ptr failure;
};

// One attempt and what it made.
class Attempt {
 public:
  Attempt(const InstallChoices& choices, const InstallServices& services, InstallObserver& observer)
      : choices_(choices),
        services_(services),
        observer_(observer),
        worker_(services.worker != nullptr ? *services.worker : InstallHttpWorker()),
        cancel_(services.cancel != nullptr ? *services.cancel : InstallCancelToken()),
        downloader_(worker_, services.downloader),
        download_dir_(services.download_dir),
        data_dir_(services.downloader.launcher_data_dir.empty()
                      ? GetLauncherDataDir()
                      : services.downloader.launcher_data_dir),
        journal_(data_dir_) {}

  InstallResult Run();

 private:
  void Event(const std::string& name) const {
    if (services_.send_event) services_.send_event(name);
  }
  void Checkpoint(const char* point) const {
    if (services_.checkpoint) services_.checkpoint(point);
  }
  void ThrowIfCancelled() const {
    if (cancel_.IsCancelled()) throw Cancelled();
  }
  void Steps();
  void CheckVersion(const SetupDescriptor& descriptor);
  void CheckSpace(const SetupDescriptor& descriptor);
  void PrepareDownload(SetupDescriptor& descriptor);
  void Download(SetupDescriptor& descriptor);
  // Downloads and unpacks at once; false (nothing unpacked) when the server
  // does not serve the archive's directory as a byte range first.
  bool DownloadAndInstall(SetupDescriptor& descriptor);
  // The archive's start header and directory, fetched as byte ranges; none
  // when the server does not serve them or they do not fit the archive.
  std::optional<ArchiveTail> FetchArchiveTail(const SetupDescriptor& descriptor);
  // Bytes [first, last] of the archive into `file`; false (the archive then
  // unpacked once downloaded) when the server serves no such range.
  bool FetchArchiveRange(const SetupDescriptor& descriptor, std::uint64_t first, std::uint64_t last,
                         const std::string& file);
  // Downloads the archive on a thread of its own while this one unpacks it.
  SideBySide DownloadWhileUnpacking(SetupDescriptor& descriptor, const ArchiveTail& tail,
                                    JointProgress& progress);
  void RunDownload(SetupDescriptor& descriptor, const DiskCallback& on_disk,
                   const PercentCallback& on_percent);
  // The steps of the installation, each recording its undo first.
  void Stage(const SetupDescriptor& descriptor, const PercentCallback& on_percent = {});
  void CheckStaged(const SetupDescriptor& descriptor);
  void Swap();
  void WriteEntry(const SetupDescriptor& descriptor);
  void CreateLink();
  void WriteSettings();
  void Finish();
  void RemoveTempDir();
  // Undoes what this attempt made, in reverse order. `strict`: a failure to
  // undo raises (after a cancel); otherwise it is only logged (after a
  // failure, whose own error is the one to report).
  void Undo(bool strict);

  const InstallChoices& choices_;
  const InstallServices& services_;
  InstallObserver& observer_;
  HttpWorker& worker_;
  CancelToken& cancel_;
  Downloader downloader_;
  std::string download_dir_;  // empty until the download: DefaultDownloadDir()
  const std::string data_dir_;
  InstallJournal journal_;
  std::string temp_dir_;
  std::string archive_;
  std::string swap_folder_;  // the launcher folder, links on its way resolved
  std::string staging_;
  bool staging_made_ = false;
  std::uint64_t unpacked_bytes_ = 0;
  Manifest manifest_;
  bool committed_ = false;
};

InstallResult Attempt::Run() {
  WatchedToken watched(worker_, cancel_);
  // The client's own flag only ever stops a download this sequence no longer
  // needs (see DownloadAndInstall); one left set by an earlier attempt goes.
  worker_.cancelled = false;
  Event("launcher-install-start");
  InstallResult result;
  try {
    try {
      Steps();
      result.outcome = InstallOutcome::kInstalled;
      return result;
    } catch (const error::exception& e) {
      // An aborted transfer or unpacking may surface as any error; after a
      // cancel (before the installation was complete) it is none.
      if (cancel_.IsCancelled() && !committed_) throw Cancelled();
      result.error_code = e.code;
      result.user_message = e.UserMessage();
      result.detail = e.what();
    }
  } catch (const Cancelled&) {
    Breadcrumb() << "Installation cancelled";
    try {
      Undo(true);
      result.outcome = InstallOutcome::kCancelled;
    } catch (const error::exception& e) {
      result.outcome = InstallOutcome::kFailed;
      result.error_code = e.code;
      result.user_message = e.UserMessage();
      result.detail = e.what();
    }
    return result;
  }

  Breadcrumb() << "Installation failed: " << result.detail;
  result.outcome = result.error_code == error::kAlreadyInstalled ? InstallOutcome::kAlreadyInstalled
                                                                 : InstallOutcome::kFailed;
  if (committed_) {
    // Only the agent failed: the installation itself is complete.
    RemoveTempDir();
  } else {
    Undo(false);
  }
  return result;
}

void Attempt::Steps() {
  observer_.OnPhase(InstallPhase::kPreparing);
  // What a killed attempt left is undone (or finished) first: the folder,
  // the entry and the version check below then see the installation as it
  // was.
  InstallJournal::Recover(data_dir_);
  if (choices_.owns_launcher_dir) journal_.RecordFolder(choices_.launcher_dir, false);
  const bool offline = !services_.source_dir.empty();
  if (!offline && !FileExists(JoinPath(data_dir_, kGameListFile))) {
    downloader_.DownloadGameList();
  }
  ThrowIfCancelled();

  RemoveStaleTempDirs();
  temp_dir_ = CreateOwnedTempDir();
  Breadcrumb() << "Create temp dir: " << temp_dir_;

  Checkpoint("descriptor");
  SetupDescriptor descriptor = offline ? ReadOfflineDescriptor(services_.source_dir, temp_dir_,
                                                               services_.downloader.trusted_keys)
                                       : downloader_.FetchDescriptor(temp_dir_);
  // A fetch ended by a cancel brings no descriptor (an empty address).
  if (descriptor.url.empty()) throw Cancelled();
  ThrowIfCancelled();
  CheckVersion(descriptor);

  // The folder the launcher folder's path reaches: a link (a junction) to a
  // folder on another drive keeps pointing there, and the staging folder
  // lies beside that folder, on its drive.
  swap_folder_ = ResolvePath(choices_.launcher_dir);
  if (swap_folder_.empty()) swap_folder_ = choices_.launcher_dir;
  staging_ = StagingFolderFor(swap_folder_);
  const SetupDescriptor package = descriptor;
  PrepareDownload(descriptor);
  Checkpoint("download");
  journal_.RecordFolder(staging_, true);
  if (offline) {
    observer_.OnPhase(InstallPhase::kDownloading);
    if (!CopyOfflineArchive(
            package, descriptor.path, [this](float p) { observer_.OnDownloadProgress(p); },
            [this] { return cancel_.IsCancelled(); })) {
      throw Cancelled();
    }
    ThrowIfCancelled();
    Stage(descriptor);
  } else if (!DownloadAndInstall(descriptor)) {
    Download(descriptor);
    // Check point 1: after the download.
    ThrowIfCancelled();
    Stage(descriptor);
  }
  RemoveTempDir();
  // Check point 2: after the unpacking.
  ThrowIfCancelled();
  CheckStaged(descriptor);

  Swap();
  ThrowIfCancelled();
  WriteEntry(descriptor);
  ThrowIfCancelled();
  if (choices_.launcher_link) {
    CreateLink();
    ThrowIfCancelled();
  }
  WriteSettings();
  ThrowIfCancelled();

  Checkpoint("commit");
  ThrowIfCancelled();
  const auto committing = std::chrono::steady_clock::now();
  journal_.Commit();
  committed_ = true;
  Breadcrumb() << "Committed in " << MillisecondsSince(committing) << " ms";
  Finish();
}

void Attempt::CheckVersion(const SetupDescriptor& descriptor) {
  const std::string key = GetProductUninstallKey();
  try {
    const std::string installed = ReadRegistryString(key, "Version");
    if (installed == descriptor.version) {
      ReadRegistryString(key, "UninstallString");
      throw error::exception(error::kAlreadyInstalled, "Launcher is already installed!");
    }
    RefuseOlderThanInstalled(descriptor.version, installed);
  } catch (const error::exception& e) {
    if (e.code == error::kAlreadyInstalled || e.code == error::kReleaseRefused) throw;
    sentry().breadcrumb_writer("Installer") << "Can't get version " << e.what();
  }
}

void Attempt::CheckSpace(const SetupDescriptor& descriptor) {
  const std::uint64_t needed = RequiredSpace(descriptor, FileSizeOrZero(descriptor.path));
  // Where the new version is unpacked first: beside the launcher folder.
  const std::uint64_t free =
      services_.free_space ? services_.free_space(staging_) : GetFreeSpace(staging_);
  Breadcrumb() << "Disk space: " << needed << " needed, " << free << " free";
  // 0 is what a drive without a letter gives: the space is unknown there.
  if (free != 0 && free < needed) {
    throw error::exception(
        error::kNotEnoughSpace,
        FillTexts(TextTable::Get(TextSpaceNeeded), {FormatBytes(needed), FormatBytes(free)}));
  }
}

void Attempt::PrepareDownload(SetupDescriptor& descriptor) {
  // The archive lives in the download folder (DefaultDownloadDir) under a
  // name of its own, so that a later attempt (also after a kill or a reboot)
  // goes on from the bytes already there; only this descriptor's archive (and what the
  // downloader keeps beside it, named after it) is kept. The resume itself is
  // the downloader's: it goes on from the bytes in descriptor.path when its
  // validator says they are still the server's.
  if (download_dir_.empty()) {
    download_dir_ = DefaultDownloadDir();
    // The archive is checked, then unpacked with administrators' rights: when
    // elevated, no program of the user may write where it lies between the
    // two.
    if (IsElevated()) download_dir_ = MakeAdminOnlyDirectory(download_dir_);
  }
  if (!CreateDirectories(download_dir_)) {
    throw error::exception(error::kCreateDir, download_dir_ + ":" + GetLastErrorText());
  }
  archive_ = ArchiveFileFor(download_dir_, descriptor);
  descriptor.path = archive_;
  PruneDownloads(download_dir_, archive_);
  CheckSpace(descriptor);
  ThrowIfCancelled();
}

void Attempt::RunDownload(SetupDescriptor& descriptor, const DiskCallback& on_disk,
                          const PercentCallback& on_percent) {
  // The client watches the attempt's token (WatchedToken): a cancel that
  // came before the download started ends it at once.
  downloader_.DownloadLauncher(
      descriptor, on_percent,
      [this](bool connected) {
        Event(connected ? "launcher-install-connection-restored"
                        : "launcher-install-connection-failed");
        observer_.OnConnectionChanged(connected);
      },
      on_disk);
}

void Attempt::Download(SetupDescriptor& descriptor) {
  observer_.OnPhase(InstallPhase::kDownloading);
  const std::uint64_t size = descriptor.size;
  RunDownload(
      descriptor,
      [this, size](std::uint64_t bytes) {
        observer_.OnBytesProgress(InstallPhase::kDownloading, bytes, size);
      },
      [this](float percent) { observer_.OnDownloadProgress(percent); });
}

// Whether `tail` holds the same bytes as `archive` from `offset` on.
bool SameTail(const std::string& archive, const std::string& tail, std::uint64_t offset) {
  std::ifstream a(FileSystemPath(archive), std::ios::binary);
  std::ifstream b(FileSystemPath(tail), std::ios::binary);
  if (!a || !b || !a.seekg(static_cast<std::streamoff>(offset))) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount()) return false;
    if (a.gcount() == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(a.gcount())) != 0) return false;
  }
}

// One percentage over a download and an unpacking that run together: each
// fills half, the download by the bytes on disk, the unpacking by its own
// share; it never goes back. Reported as the download's 0..100 for the first
// half and the installation's 0..100 for the second, so the status line runs
// 0 to 100 once.
class JointProgress {
 public:
  explicit JointProgress(InstallObserver& observer) : observer_(observer) {}

  void Download(float percent) { Update(percent, -1.0f); }
  void Install(float percent) { Update(-1.0f, percent); }

 private:
  void Update(float download, float install) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (download >= 0.0f) download_ = std::max(download_, std::min(download, 100.0f));
    if (install >= 0.0f) install_ = std::max(install_, std::min(install, 100.0f));
    const float joint = (download_ + install_) / 2.0f;
    if (joint <= shown_ && shown_ > 0.0f) return;
    shown_ = joint;
    if (joint < 50.0f) {
      observer_.OnDownloadProgress(joint * 2.0f);
      return;
    }
    if (!installing_) {
      installing_ = true;
      observer_.OnDownloadProgress(100.0f);
      observer_.OnPhase(InstallPhase::kInstalling);
    }
    observer_.OnInstallProgress(joint * 2.0f - 100.0f);
  }

  InstallObserver& observer_;
  std::mutex mutex_;
  float download_ = 0.0f;
  float install_ = 0.0f;
  float shown_ = 0.0f;
  bool installing_ = false;
};

bool Attempt::DownloadAndInstall(SetupDescriptor& descriptor) {
  if (!services_.unpack_while_downloading || descriptor.size <= kStartHeaderBytes) return false;
  const std::optional<ArchiveTail> tail = FetchArchiveTail(descriptor);
  if (!tail) return false;
  ThrowIfCancelled();
  Breadcrumb() << "Unpacking while downloading, directory from byte " << tail->start;

  observer_.OnPhase(InstallPhase::kDownloading);
  JointProgress progress(observer_);
  const SideBySide run = DownloadWhileUnpacking(descriptor, *tail, progress);
  switch (run.outcome) {
    case SideBySide::Outcome::kUnpacked:
      return true;
    case SideBySide::Outcome::kDownloadFailed:
      // A failed check of the archive is the cause of whatever the unpacking met.
      std::rethrow_exception(run.failure);
    case SideBySide::Outcome::kUnpackFailed:
      ThrowIfCancelled();
      std::rethrow_exception(run.failure);
    case SideBySide::Outcome::kArchiveChanged:
      ThrowIfCancelled();
      Breadcrumb() << "The archive changed while it was unpacked: unpacking it again";
      Stage(descriptor, [&](float percent) { progress.Install(percent); });
      return true;
  }
  return true;
}

bool Attempt::FetchArchiveRange(const SetupDescriptor& descriptor, std::uint64_t first,
                                std::uint64_t last, const std::string& file) {
  if (downloader_.FetchRange(descriptor.url, first, last, descriptor.size, file)) return true;
  ThrowIfCancelled();
  Breadcrumb() << "No byte ranges: the archive is unpacked once it is downloaded";
  return false;
}

std::optional<ArchiveTail> Attempt::FetchArchiveTail(const SetupDescriptor& descriptor) {
  const std::uint64_t size = descriptor.size;
  // The start header says where the directory lies; the directory comes
  // next, into a file of its own, then the archive from its first byte.
  const std::string start_file = JoinPath(temp_dir_, "start_header");
  if (!FetchArchiveRange(descriptor, 0, kStartHeaderBytes - 1, start_file)) return std::nullopt;
  unsigned char start[kStartHeaderBytes] = {};
  {
    std::ifstream in(FileSystemPath(start_file), std::ios::binary);
    in.read(reinterpret_cast<char*>(start), kStartHeaderBytes);
    if (in.gcount() != static_cast<std::streamsize>(kStartHeaderBytes)) return std::nullopt;
  }
  ArchiveTail tail{JoinPath(temp_dir_, "directory"), 0};
  if (!w7zip::DirectoryStart(start, size, &tail.start)) {
    Breadcrumb() << "The archive's start header does not fit its size: unpacked once downloaded";
    return std::nullopt;
  }
  if (!FetchArchiveRange(descriptor, tail.start, size - 1, tail.file)) return std::nullopt;
  // A packed directory's streams lie before its record: fetched with it, so
  // that the unpacking can read the directory before the download ends.
  std::string record;
  {
    std::ifstream in(FileSystemPath(tail.file), std::ios::binary);
    record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::uint64_t directory_start = tail.start;
  if (!w7zip::PackedDirectoryStart(record, tail.start, &directory_start)) {
    Breadcrumb() << "The archive's directory does not fit its size: unpacked once downloaded";
    return std::nullopt;
  }
  if (directory_start < tail.start) {
    if (!FetchArchiveRange(descriptor, directory_start, size - 1, tail.file)) return std::nullopt;
    tail.start = directory_start;
  }
  return tail;
}

SideBySide Attempt::DownloadWhileUnpacking(SetupDescriptor& descriptor, const ArchiveTail& tail,
                                           JointProgress& progress) {
  const std::uint64_t size = descriptor.size;
  w7zip::GrowingArchive growing(archive_, tail.file, tail.start, size);
  std::exception_ptr download_failure;
  std::exception_ptr unpack_failure;
  bool tail_differs = false;
  {
    w7zip::ScopedGrowingArchive registered(growing);
    std::thread downloader([&] {
      try {
        RunDownload(
            descriptor,
            [&](std::uint64_t bytes) {
              growing.SetAvailable(bytes);
              observer_.OnBytesProgress(InstallPhase::kDownloading, bytes, size);
            },
            [&](float percent) { progress.Download(percent); });
        if (worker_.CancelRequested()) {
          growing.Fail();
        } else if (!SameTail(archive_, tail.file, tail.start)) {
          // The directory read first is not the checked archive's.
          tail_differs = true;
          growing.Fail();
        } else {
          growing.Complete();
        }
      } catch (...) {
        download_failure = std::current_exception();
        growing.Fail();
      }
    });
    try {
      Stage(descriptor, [&](float percent) { progress.Install(percent); });
    } catch (...) {
      unpack_failure = std::current_exception();
      // Unless the download started again under the unpacking (which then
      // starts again too, once the archive is checked), nothing more is to
      // be unpacked: the download stops, its bytes stay for a later attempt.
      if (!growing.Diverged()) worker_.cancelled = true;
    }
    downloader.join();
    worker_.cancelled = false;
  }
  SideBySide run;
  if (download_failure) {
    run.outcome = SideBySide::Outcome::kDownloadFailed;
    run.failure = download_failure;
  } else if (unpack_failure) {
    run.outcome = growing.Diverged() || tail_differs ? SideBySide::Outcome::kArchiveChanged
                                                     : SideBySide::Outcome::kUnpackFailed;
    run.failure = unpack_failure;
  }
  return run;
}

void Attempt::Stage(const SetupDescriptor& descriptor, const PercentCallback& on_percent) {
  if (!on_percent) observer_.OnPhase(InstallPhase::kInstalling);
  if (!staging_made_) {
    Checkpoint("staging");
    Breadcrumb() << "Staging folder: " << staging_;
    PrepareStagingFolder(staging_);
    staging_made_ = true;
  }
  BytesThrottle bytes;
  unpacked_bytes_ = Installer::Unpack(
      descriptor.path, staging_, cancel_,
      [this, &on_percent](float percent) {
        if (on_percent) {
          on_percent(percent);
        } else {
          observer_.OnInstallProgress(percent);
        }
      },
      [this, &bytes](std::uint64_t done, std::uint64_t total) {
        if (bytes.ShouldReport(done, total)) {
          observer_.OnBytesProgress(InstallPhase::kInstalling, done, total);
        }
      });
}

void Attempt::CheckStaged(const SetupDescriptor& descriptor) {
  // The archive is complete and checked by now: its directory gives every
  // file's size and CRC32, and the staged files must have those sizes (the
  // unpacking checked their content).
  manifest_ = ManifestOfArchive(descriptor.path, descriptor.version, staging_);
  for (const ManifestFile& file : manifest_.files) {
    const std::string path = InstalledPath(staging_, file.path);
    std::error_code error;
    const auto size = std::filesystem::file_size(FileSystemPath(path), error);
    if (error || static_cast<std::uint64_t>(size) != file.size) {
      throw error::exception(error::kInstaller, path + ": not unpacked completely");
    }
  }
  WriteManifest(staging_, manifest_);
}

void Attempt::Swap() {
  Installer::KillLauncherProcess();
  // Every file of the installed folder is checked first: one that a program
  // holds stops the attempt here, naming it, before anything moved.
  auto started = std::chrono::steady_clock::now();
  const SwapPlan plan = PlanSwap(swap_folder_, staging_, manifest_);
  Breadcrumb() << "Installed folder checked in " << MillisecondsSince(started) << " ms";
  // A previous-version folder without a journal is a leftover: the journal
  // of its attempt was recovered at the start.
  RemovePrevious(plan);
  journal_.RecordSwap(plan);
  Checkpoint("swap");
  started = std::chrono::steady_clock::now();
  SwapIn(plan, [this](const char* point) { Checkpoint(point); });
  Breadcrumb() << "Swapped in " << MillisecondsSince(started) << " ms";
}

void Attempt::WriteEntry(const SetupDescriptor& descriptor) {
  std::vector<EntryValue> values(std::begin(kEntryValues), std::end(kEntryValues));
  // The setup's parameters belong to the entry (a cancelled attempt before
  // this one may have deleted it).
  const SetupParameters& parameters = GetSetupParameters();
  if (!parameters.gcid.empty()) values.push_back({"gcid", kRegistryString});
  if (!parameters.user_id.empty()) values.push_back({"userid", kRegistryString});
  journal_.RecordEntry(SnapshotEntry(values));
  Checkpoint("entry");
  const std::string key = GetProductUninstallKey();
  CreateProductUninstallKey();
  if (!parameters.gcid.empty()) WriteRegistryString(key, "gcid", parameters.gcid);
  if (!parameters.user_id.empty()) WriteRegistryString(key, "userid", parameters.user_id);
  Installer::WriteEntry(choices_.launcher_dir, descriptor.version, unpacked_bytes_);
}

void Attempt::CreateLink() {
  journal_.RecordFile("link", LauncherLinkPath());
  Checkpoint("link");
  Installer::CreateLauncherLink(choices_.launcher_dir);
}

void Attempt::WriteSettings() {
  journal_.RecordFile("settings", JoinPath(GetLauncherDataDir(), kLauncherSettingsFile));
  Checkpoint("settings");
  if (!WriteLauncherSettings()) Breadcrumb() << "The launcher's settings cannot be written";
}

void Attempt::Finish() {
  observer_.OnPhase(InstallPhase::kFinishing);
  // The archive has served; a complete installation keeps no download.
  PruneDownloads(download_dir_, "");
  RemoveEmptyDirectory(download_dir_);

  Event("launcher-install-finish");
  const std::string command =
      LauncherShowCommand(choices_.launcher_dir, choices_.games_dir, choices_.game_link,
                          choices_.auto_play, GetSetupParameters().user_token);
  Checkpoint("agent");
  if (services_.start_agent) {
    services_.start_agent(choices_.launcher_dir, command);
  } else {
    StartProcess(choices_.launcher_dir, command);
  }
}

void Attempt::RemoveTempDir() {
  if (temp_dir_.empty()) return;
  Breadcrumb() << "Remove temp dir";
  try {
    RemoveDirectoryTree(temp_dir_);
    temp_dir_.clear();
  } catch (const error::exception& e) {
    Breadcrumb() << "Cannot remove temp dir: " << e.what();
  }
}

void Attempt::Undo(bool strict) {
  observer_.OnPhase(InstallPhase::kCleaningUp);
  RemoveTempDir();
  try {
    journal_.Undo();
  } catch (const error::exception& e) {
    Breadcrumb() << "Clean-up failed: " << e.what();
    if (strict) throw;
  }
}

}  // namespace

InstallServices InstallServices::Defaults() {
  InstallServices services;
  services.worker = &InstallHttpWorker();
  services.downloader = DownloaderSettings::Defaults();
  return services;
}

InstallResult RunInstallSequence(const InstallChoices& choices, const InstallServices& services,
                                 InstallObserver& observer) {
  Attempt attempt(choices, services, observer);
  return attempt.Run();
}

CancelToken& InstallCancelToken() {
  static CancelToken token;
  return token;
}

void RequestInstallCancel() { InstallCancelToken().Cancel(); }

bool InstallCancelRequested() { return InstallCancelToken().IsCancelled(); }

void ResetInstallCancel() { InstallCancelToken().Reset(); }

}  // namespace lzelvo_setup
