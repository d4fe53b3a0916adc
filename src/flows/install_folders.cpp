/*
 * Works out the folders and files of an install attempt: whether the launcher folder may count as
 * the attempt's own, where downloads go, the archive's name, the free space needed, and temporary
 * folders marked with their owner's process id. CreateOwnedTempDir writes the process id into the
 * mark file, and RemoveStaleTempDirs reads it back later. A folder is removed only when its mark
 * names neither this process nor a running one.
 */
#include "flows/install_folders.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

// The breadcrumbs keep the wizard's category, as the install sequence's.
constexpr const char kCategory[] = "Wizard";
constexpr const char kDownloadFolderName[] = "setup_downloads";

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }

}  // namespace

bool PrepareLauncherDir(const std::string& launcher_dir) {
  // Stays true for a missing path; an existing one counts only if it is a directory with no
  // entries and no filesystem error.
  bool owned = true;
  std::error_code error;
  const auto path = FileSystemPath(launcher_dir);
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

std::string DefaultDownloadDir() {
  // Unelevated, the folder goes under the launcher data folder; elevated, it goes under the
  // staging root with the publisher name as a prefix.
  if (!IsElevated()) return JoinPath(GetLauncherDataDir(), kDownloadFolderName);
  return JoinPath(GetStagingRoot(), std::string(kPublisherDataDirName) + "_" + kDownloadFolderName);
}

std::string ArchiveFileFor(const std::string& download_dir, const SetupDescriptor& descriptor) {
  std::string version;
  for (char c : descriptor.version) {
    // Any other character becomes '_', so "1.2 beta/3" gives "1.2_beta_3".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '.' || c == '-' || c == '_';
    version += plain ? c : '_';
  }
  if (version.size() > 40) version.resize(40);
  // Version "1.2" and size 5000 give "launcher-1.2-5000", plus the first 16 hash characters when a
  // hash is given.
  std::string name = "launcher-" + version + "-" + std::to_string(descriptor.size);
  if (!descriptor.sha256.empty()) name += "-" + descriptor.sha256.substr(0, 16);
  return JoinPath(download_dir, name + ".7z");
}

std::uint64_t RequiredSpace(const SetupDescriptor& descriptor, std::uint64_t bytes_on_disk) {
  const std::uint64_t size = descriptor.size;
  // Size 100 with 30 bytes on disk gives 70 + 100 = 170; once 100 or more bytes are on disk, it is
  // just 100.
  const std::uint64_t remaining = bytes_on_disk < size ? size - bytes_on_disk : 0;
  return remaining + size;
}

void RemoveStaleTempDirs() {
  std::string temp_root;
  try {
    temp_root = GetStagingRoot();
  } catch (const error::exception&) {
    return;
  }
  // The template's last six characters are taken as variable, so a match is the prefix plus
  // exactly six more characters.
  const std::string prefix =
      std::string(kTempDirTemplate).substr(0, std::string(kTempDirTemplate).size() - 6);
  std::error_code error;
  std::vector<std::string> stale;
  for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(temp_root), error)) {
    const std::string name = entry.path().filename().u8string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string dir = JoinPath(temp_root, name);
    std::ifstream owner(FileSystemPath(JoinPath(dir, kTempOwnerFile)));
    int pid = 0;
    if (!(owner >> pid) || pid <= 0) continue;  // not marked by a setup
    // A process id with an executable name means its setup still runs.
    if (pid == CurrentProcessId() || !ProcessExecutableName(pid).empty()) continue;
    stale.push_back(dir);
  }
  // Removal waits until iteration ends, so the listed directory does not change while it is read.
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
  const std::string dir = CreateStagingDir();
  std::ofstream owner(FileSystemPath(JoinPath(dir, kTempOwnerFile)));
  owner << CurrentProcessId();
  return dir;
}

}  // namespace lzelvo_setup
