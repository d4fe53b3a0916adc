#include "flows/install_sequence.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "install/uninstaller.h"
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
constexpr const char kDownloadFolderName[] = "setup_downloads";

std::atomic<bool> g_cancelRequest{false};
// The HTTP client of the attempt under way, so that a cancel can end its
// transfer at once.
std::atomic<HttpWorker*> g_runningWorker{nullptr};

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// Ends the attempt as cancelled from any step.
struct Cancelled {};

void ThrowIfCancelled() {
  if (g_cancelRequest) throw Cancelled();
}

// Values of the product entry the installer writes, with their types, so an
// installation's entry can be put back as it was.
struct EntryValue {
  const char* name;
  RegistryType type;
};
constexpr EntryValue kEntryValues[] = {
    {"DisplayName", kRegistryString},     {"DisplayIcon", kRegistryString},
    {"InstallLocation", kRegistryString}, {"Version", kRegistryString},
    {"NoModify", kRegistryDword},         {"NoRepair", kRegistryDword},
    {"Publisher", kRegistryString},       {"UninstallString", kRegistryString},
};

using EntrySnapshot = std::vector<std::pair<EntryValue, std::optional<std::vector<std::uint8_t>>>>;

EntrySnapshot ReadEntry(const std::string& key) {
  EntrySnapshot snapshot;
  for (const EntryValue& value : kEntryValues) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
      bytes = ReadRegistryValue(key, value.name);
    } catch (const error::exception&) {
    }
    snapshot.emplace_back(value, std::move(bytes));
  }
  return snapshot;
}

bool HasValue(const EntrySnapshot& snapshot, const char* name) {
  for (const auto& [value, bytes] : snapshot) {
    if (std::string(value.name) == name) return bytes.has_value();
  }
  return false;
}

void RestoreEntry(const std::string& key, const EntrySnapshot& snapshot) {
  for (const auto& [value, bytes] : snapshot) {
    if (bytes) WriteRegistryValue(key, value.type, value.name, bytes->data(), bytes->size());
  }
}

std::uint64_t FileSizeOrZero(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(FsPath(path), ignored);
  return ignored ? 0 : static_cast<std::uint64_t>(size);
}

// Removes everything in `dir` except the files whose names begin with the
// name of `keep` (the archive and whatever the downloader keeps beside it).
void PruneDownloads(const std::string& dir, const std::string& keep) {
  const std::string keep_name = keep.empty() ? std::string() : FsPath(keep).filename().u8string();
  std::error_code error;
  std::vector<std::string> doomed;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(dir), error)) {
    const std::string name = entry.path().filename().u8string();
    if (!keep_name.empty() && name.compare(0, keep_name.size(), keep_name) == 0) continue;
    doomed.push_back(JoinPath(dir, name));
  }
  for (const std::string& path : doomed) {
    Breadcrumb() << "Remove old download: " << path;
    try {
      std::error_code kind_error;
      const auto status = std::filesystem::symlink_status(FsPath(path), kind_error);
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

std::string Megabytes(std::uint64_t bytes) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0)
       << " MB";
  return text.str();
}

std::string FillTwo(std::string text, const std::string& first, const std::string& second) {
  for (const std::string* value : {&first, &second}) {
    const auto at = text.find("%s");
    if (at == std::string::npos) break;
    text.replace(at, 2, *value);
  }
  return text;
}

// Sets `worker` as the running attempt's client for the lifetime of the
// object.
class RunningWorker {
 public:
  explicit RunningWorker(HttpWorker& worker) { g_runningWorker = &worker; }
  ~RunningWorker() { g_runningWorker = nullptr; }
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;
};

// One attempt and what it made.
class Attempt {
 public:
  Attempt(const InstallChoices& choices, const InstallServices& services, InstallObserver& observer)
      : choices_(choices),
        services_(services),
        observer_(observer),
        worker_(services.worker != nullptr ? *services.worker : InstallHttpWorker()),
        download_dir_(services.download_dir.empty() ? DefaultDownloadDir() : services.download_dir),
        key_(GetProductUninstallKey()) {}

  InstallResult Run();

 private:
  void Event(const std::string& name) const {
    if (services_.send_event) services_.send_event(name);
  }
  void Steps();
  void CheckVersion(const SetupDescriptor& descriptor);
  void CheckSpace(const SetupDescriptor& descriptor);
  void Download(SetupDescriptor& descriptor);
  void Install(const SetupDescriptor& descriptor);
  void Finish(const SetupDescriptor& descriptor);
  void RemoveTempDir();
  // Removes what this attempt made. `strict`: a failure to remove raises
  // (after a cancel); otherwise it is only logged (after a failure, whose
  // own error is the one to report).
  void Undo(bool strict);

  const InstallChoices& choices_;
  const InstallServices& services_;
  InstallObserver& observer_;
  HttpWorker& worker_;
  const std::string download_dir_;
  const std::string key_;
  std::string temp_dir_;
  std::string archive_;
  bool installer_started_ = false;
  EntrySnapshot entry_before_;
  InstallReport report_;
};

InstallResult Attempt::Run() {
  RunningWorker running(worker_);
  worker_.cancelled = g_cancelRequest.load();
  Event("launcher-install-start");
  InstallResult result;
  try {
    try {
      Steps();
      result.outcome = InstallOutcome::kInstalled;
      return result;
    } catch (const error::exception& e) {
      // An aborted transfer or unpacking may surface as any error; after a
      // cancel it is none.
      if (g_cancelRequest) throw Cancelled();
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
  if (result.error_code == error::kAlreadyInstalled) {
    result.outcome = InstallOutcome::kAlreadyInstalled;
    RemoveTempDir();
    return result;
  }
  result.outcome = InstallOutcome::kFailed;
  if (report_.completed) {
    // Only the agent failed: the installation itself is complete.
    RemoveTempDir();
  } else {
    Undo(false);
  }
  return result;
}

void Attempt::Steps() {
  observer_.OnPhase(InstallPhase::kPreparing);
  const std::string data_dir = services_.downloader.launcher_data_dir.empty()
                                   ? GetLauncherDataDir()
                                   : services_.downloader.launcher_data_dir;
  if (!FileExists(JoinPath(data_dir, kGameListFile))) {
    internal::DownloadGameList(worker_, services_.downloader);
  }
  ThrowIfCancelled();

  RemoveStaleTempDirs();
  temp_dir_ = CreateOwnedTempDir();
  Breadcrumb() << "Create temp dir: " << temp_dir_;

  SetupDescriptor descriptor = internal::FetchDescriptor(worker_, temp_dir_, services_.downloader);
  // A fetch ended by a cancel brings no descriptor (an empty address).
  if (descriptor.url.empty()) throw Cancelled();
  ThrowIfCancelled();
  CheckVersion(descriptor);

  Download(descriptor);
  // Check point 1: after the download.
  ThrowIfCancelled();

  Install(descriptor);
  RemoveTempDir();
  // Check point 2: after the installation.
  if (!report_.completed) throw Cancelled();
  ThrowIfCancelled();

  Finish(descriptor);
}

void Attempt::CheckVersion(const SetupDescriptor& descriptor) {
  try {
    if (ReadRegistryString(key_, "Version") == descriptor.version) {
      ReadRegistryString(key_, "UninstallString");
      throw error::exception(error::kAlreadyInstalled, "Launcher is already installed!");
    }
  } catch (const error::exception& e) {
    if (e.code == error::kAlreadyInstalled) throw;
    sentry().breadcrumb_writer("Installer") << "Can't get version " << e.what();
  }
}

void Attempt::CheckSpace(const SetupDescriptor& descriptor) {
  const std::uint64_t needed = RequiredSpace(descriptor, FileSizeOrZero(descriptor.path));
  const std::uint64_t free = services_.free_space ? services_.free_space(choices_.launcher_dir)
                                                  : GetFreeSpace(choices_.launcher_dir);
  Breadcrumb() << "Disk space: " << needed << " needed, " << free << " free";
  // 0 is what a drive without a letter gives: the space is unknown there.
  if (free != 0 && free < needed) {
    throw error::exception(error::kNotEnoughSpace, FillTwo(TextTable::Get(TextSpaceNeeded),
                                                           Megabytes(needed), Megabytes(free)));
  }
}

void Attempt::Download(SetupDescriptor& descriptor) {
  // The archive lives in the per-user download folder under a name of its
  // own, so that a later attempt (also after a kill or a reboot) goes on from
  // the bytes already there; only this descriptor's archive (and what the
  // downloader keeps beside it, named after it) is kept. The resume itself is
  // the downloader's: it goes on from the bytes in descriptor.path when its
  // validator says they are still the server's.
  if (!CreateDirectories(download_dir_)) {
    throw error::exception(error::kCreateDir, download_dir_ + ":" + GetLastErrorText());
  }
  archive_ = ArchiveFileFor(download_dir_, descriptor);
  descriptor.path = archive_;
  PruneDownloads(download_dir_, archive_);
  CheckSpace(descriptor);
  ThrowIfCancelled();

  observer_.OnPhase(InstallPhase::kDownloading);
  // The download clears the client's cancel flag when it starts; a cancel
  // that came before is armed again from its first progress report.
  HttpWorker* worker = &worker_;
  internal::DownloadLauncher(
      worker_, descriptor,
      [this, worker](float percent) {
        if (g_cancelRequest && !worker->cancelled) worker->cancelled = true;
        observer_.OnDownloadProgress(percent);
      },
      [this](bool connected) {
        Event(connected ? "launcher-install-connection-restored"
                        : "launcher-install-connection-failed");
        observer_.OnConnectionChanged(connected);
      },
      services_.downloader);
}

void Attempt::Install(const SetupDescriptor& descriptor) {
  observer_.OnPhase(InstallPhase::kInstalling);
  entry_before_ = ReadEntry(key_);
  installer_started_ = true;
  // The setup's parameters belong to the entry (a cancelled attempt before
  // this one may have deleted it).
  const SetupParameters& parameters = GetSetupParameters();
  if (!parameters.gcid.empty()) WriteRegistryString(key_, "gcid", parameters.gcid);
  if (!parameters.user_id.empty()) WriteRegistryString(key_, "userid", parameters.user_id);

  Installer::Install(
      descriptor.path, descriptor.version, choices_.launcher_dir, choices_.launcher_link,
      [this](float percent) {
        // The installer clears the flag when it starts; a cancel that came
        // before is armed again here.
        if (g_cancelRequest && !g_installCancelled) g_installCancelled = true;
        observer_.OnInstallProgress(percent);
      },
      &report_);
}

void Attempt::Finish(const SetupDescriptor& descriptor) {
  observer_.OnPhase(InstallPhase::kFinishing);
  (void)descriptor;
  // The archive has served; a complete installation keeps no download.
  PruneDownloads(download_dir_, "");
  RemoveEmptyDirectory(download_dir_);

  Event("launcher-install-finish");
  WriteLauncherSettings();
  const std::string command =
      LauncherShowCommand(choices_.launcher_dir, choices_.games_dir, choices_.game_link,
                          choices_.auto_play, GetSetupParameters().user_token);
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
  std::optional<error::exception> first_failure;
  auto attempt = [&](const char* what, const auto& step) {
    try {
      step();
    } catch (const error::exception& e) {
      Breadcrumb() << "Clean-up: " << what << " failed: " << e.what();
      if (!first_failure) first_failure = e;
    }
  };

  if (!temp_dir_.empty()) {
    attempt("temp dir", [&] {
      RemoveDirectoryTree(temp_dir_);
      temp_dir_.clear();
    });
  }
  if (report_.link_created) {
    attempt("link", [&] {
      Breadcrumb() << "Remove link";
      RemoveFile(LauncherLinkPath());
    });
  }
  if (choices_.owns_launcher_dir) {
    attempt("launcher dir", [&] {
      Breadcrumb() << "Remove dir: " << choices_.launcher_dir;
      RemoveDirectoryTree(choices_.launcher_dir);
    });
  }
  if (installer_started_) {
    if (HasValue(entry_before_, "Version")) {
      // An installation was registered before: it stays as it was.
      if (report_.entry_written || report_.completed) {
        attempt("entry", [&] { RestoreEntry(key_, entry_before_); });
      }
    } else {
      attempt("entry", [&] {
        Breadcrumb() << "Remove key: " << key_;
        DeleteProductUninstallKey();
      });
    }
  }
  if (strict && first_failure) throw *first_failure;
}

}  // namespace

InstallServices InstallServices::Defaults() {
  InstallServices services;
  services.worker = &InstallHttpWorker();
  services.downloader = internal::DownloaderSettings::Defaults();
  return services;
}

InstallResult RunInstallSequence(const InstallChoices& choices, const InstallServices& services,
                                 InstallObserver& observer) {
  Attempt attempt(choices, services, observer);
  return attempt.Run();
}

void RequestInstallCancel() {
  g_cancelRequest = true;
  g_installCancelled = true;
  if (HttpWorker* worker = g_runningWorker.load()) worker->cancelled = true;
}

bool InstallCancelRequested() { return g_cancelRequest; }

void ResetInstallCancel() {
  g_cancelRequest = false;
  g_installCancelled = false;
}

bool PrepareLauncherDir(const std::string& launcher_dir) {
  bool owned = true;
  std::error_code error;
  const auto path = FsPath(launcher_dir);
  if (std::filesystem::exists(path, error)) {
    owned =
        std::filesystem::is_directory(path, error) &&
        std::filesystem::directory_iterator(path, error) == std::filesystem::directory_iterator() &&
        !error;
  }
  Breadcrumb() << "Launcher dir " << (owned ? "is new or empty" : "holds files") << ": "
               << launcher_dir;
  CreateDirectoryWithUsersAccess(launcher_dir);
  return owned;
}

std::string DefaultDownloadDir() { return JoinPath(GetLauncherDataDir(), kDownloadFolderName); }

std::string ArchiveFileFor(const std::string& download_dir, const SetupDescriptor& descriptor) {
  std::string version;
  for (char c : descriptor.version) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '.' || c == '-' || c == '_';
    version += plain ? c : '_';
  }
  if (version.size() > 40) version.resize(40);
  std::string name = "launcher-" + version + "-" + std::to_string(descriptor.size);
  if (!descriptor.sha256.empty()) name += "-" + descriptor.sha256.substr(0, 16);
  return JoinPath(download_dir, name + ".7z");
}

std::uint64_t RequiredSpace(const SetupDescriptor& descriptor, std::uint64_t bytes_on_disk) {
  const std::uint64_t size = descriptor.size;
  const std::uint64_t remaining = bytes_on_disk < size ? size - bytes_on_disk : 0;
  return remaining + size;
}

void RemoveStaleTempDirs() {
  std::string temp_root;
  try {
    temp_root = GetTempDir();
  } catch (const error::exception&) {
    return;
  }
  const std::string prefix =
      std::string(kTempDirTemplate).substr(0, std::string(kTempDirTemplate).size() - 6);
  std::error_code error;
  std::vector<std::string> stale;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(temp_root), error)) {
    const std::string name = entry.path().filename().u8string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string dir = JoinPath(temp_root, name);
    std::ifstream owner(FsPath(JoinPath(dir, kTempOwnerFile)));
    int pid = 0;
    if (!(owner >> pid) || pid <= 0) continue;  // not marked by a setup
    if (pid == CurrentProcessId() || !internal::ProcessExecutableName(pid).empty()) continue;
    stale.push_back(dir);
  }
  for (const std::string& dir : stale) {
    Breadcrumb() << "Remove stale temp dir: " << dir;
    try {
      RemoveDirectoryTree(dir);
    } catch (const error::exception& e) {
      Breadcrumb() << "Cannot remove stale temp dir: " << e.what();
    }
  }
}

std::string CreateOwnedTempDir() {
  const std::string dir = CreateTempDir();
  std::ofstream owner(FsPath(JoinPath(dir, kTempOwnerFile)));
  owner << CurrentProcessId();
  return dir;
}

}  // namespace lzelvo_setup
