#include "install/folder_swap.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "base/error.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

namespace fs = std::filesystem;

constexpr char kCategory[] = "Installer";

bool IsSeparator(char c) { return c == '/' || c == kPathSeparator; }

// `path` without trailing separators; throws for a root.
std::string SiblingBase(const std::string& path) {
  std::string base = path;
  while (!base.empty() && IsSeparator(base.back())) base.pop_back();
  if (base.empty() || base.back() == ':') {
    throw error::exception(error::kCreateDir,
                           path + ": a drive's root holds no launcher folder of its own");
  }
  return base;
}

// The folder part of a relative path with "/" separators ("" at the top).
std::string ParentOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool Exists(const std::string& path) { return FileExists(path); }

// Renames `from` to `to`, making the folders above `to` first.
void MoveInto(const std::string& from, const std::string& to_root, const std::string& relative) {
  const std::string parent = ParentOf(relative);
  if (!parent.empty()) {
    const std::string folder = InstalledPath(to_root, parent);
    if (!CreateDirectories(folder)) {
      throw error::exception(error::kCreateDir, folder + ":" + GetLastErrorText());
    }
  }
  RenamePath(from, InstalledPath(to_root, relative));
}

struct Listed {
  std::set<std::string> files;    // ManifestPathKey of every listed file
  std::set<std::string> folders;  // of every listed folder and folder above a file
  void AddFolderChain(const std::string& relative) {
    for (std::string folder = relative; !folder.empty(); folder = ParentOf(folder)) {
      folders.insert(ManifestPathKey(folder));
    }
  }
  void Add(const Manifest& manifest) {
    for (const ManifestFile& file : manifest.files) {
      files.insert(ManifestPathKey(file.path));
      AddFolderChain(ParentOf(file.path));
    }
    for (const std::string& folder : manifest.folders) AddFolderChain(folder);
  }
};

// Walks `root` + `relative`: checks every file can be replaced, and adds to
// `carried` what no manifest lists.
void PlanFolder(const std::string& root, const std::string& relative, const Listed& listed,
                bool carry, std::vector<std::string>* carried) {
  const std::string dir = relative.empty() ? root : InstalledPath(root, relative);
  std::error_code error;
  std::vector<std::pair<std::string, bool>> entries;  // name, a folder (not a link)
  for (const auto& entry : fs::directory_iterator(FileSystemPath(dir), error)) {
    std::error_code kind_error;
    const bool folder = entry.is_directory(kind_error) && !entry.is_symlink(kind_error);
    entries.emplace_back(entry.path().filename().u8string(), folder);
  }
  if (error) throw error::exception(error::kRenameFile, dir + ": " + error.message());
  for (const auto& [name, folder] : entries) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (relative.empty() && ManifestPathKey(name) == ManifestPathKey(kManifestFileName)) continue;
    if (folder) {
      const bool known = listed.folders.count(ManifestPathKey(child)) != 0;
      if (carry && !known) carried->push_back(child);
      PlanFolder(root, child, listed, carry && known, carried);
      continue;
    }
    CheckFileReplaceable(InstalledPath(root, child));
    if (carry && listed.files.count(ManifestPathKey(child)) == 0) carried->push_back(child);
  }
}

}  // namespace

std::string StagingFolderFor(const std::string& launcher_dir) {
  return SiblingBase(launcher_dir) + ".setup-new";
}

std::string PreviousFolderFor(const std::string& launcher_dir) {
  return SiblingBase(launcher_dir) + ".setup-old";
}

void PrepareStagingFolder(const std::string& staging) {
  std::error_code error;
  const auto status = fs::symlink_status(FileSystemPath(staging), error);
  if (fs::exists(status)) {
    sentry().breadcrumb_writer(kCategory) << "Remove old staging folder: " << staging;
    if (fs::is_directory(status)) {
      RemoveDirectoryTree(staging);
    } else {
      RemoveFile(staging);
    }
  }
  CreateDirectoryWithUsersAccess(staging);
}

SwapPlan PlanSwap(const std::string& folder, const std::string& staging, const Manifest& incoming) {
  SwapPlan plan;
  plan.folder = folder;
  plan.staging = staging;
  plan.previous = PreviousFolderFor(folder);
  plan.folder_existed = Exists(folder);
  if (!plan.folder_existed) return plan;
  Listed listed;
  listed.Add(incoming);
  const ManifestReading old = ReadManifest(folder);
  if (old.state == ManifestState::kRead) {
    listed.Add(old.manifest);
  } else if (old.state == ManifestState::kDamaged) {
    sentry().breadcrumb_writer(kCategory)
        << "The installed manifest is damaged, nothing of the folder is removed: " << old.problem;
  }
  PlanFolder(folder, "", listed, true, &plan.carried);
  return plan;
}

void SwapIn(const SwapPlan& plan, const std::function<void(const char*)>& checkpoint) {
  sentry().breadcrumb_writer(kCategory) << "Swap: " << plan.staging << " -> " << plan.folder << ", "
                                        << plan.carried.size() << " entries carried over";
  if (plan.folder_existed) RenamePath(plan.folder, plan.previous);
  if (checkpoint) checkpoint("swap: old moved aside");
  RenamePath(plan.staging, plan.folder);
  if (checkpoint) checkpoint("swap: new in place");
  for (const std::string& relative : plan.carried) {
    const std::string target = InstalledPath(plan.folder, relative);
    if (Exists(target)) {
      // Only a name the new version brings in another kind (a file where it
      // has a folder): the new version's stays.
      sentry().breadcrumb_writer(kCategory)
          << "Not carried over, taken by the new version: " << relative;
      continue;
    }
    MoveInto(InstalledPath(plan.previous, relative), plan.folder, relative);
  }
}

void SwapBack(const SwapPlan& plan) {
  const bool folder = Exists(plan.folder);
  const bool previous = Exists(plan.previous);
  const bool staging = Exists(plan.staging);
  // While the staging folder is there, the new version never took the
  // launcher folder's name: whatever is called so is the old folder.
  if (plan.folder_existed) {
    if (!previous) return;  // not started, or nothing more to undo
    if (folder && staging) return;
    if (folder) {
      // The new version is in place: what was carried goes back, then the
      // new version back to the staging folder.
      for (const std::string& relative : plan.carried) {
        const std::string moved = InstalledPath(plan.folder, relative);
        if (Exists(moved) && !Exists(InstalledPath(plan.previous, relative))) {
          MoveInto(moved, plan.previous, relative);
        }
      }
      RenamePath(plan.folder, plan.staging);
    }
    RenamePath(plan.previous, plan.folder);
  } else if (folder && !staging) {
    RenamePath(plan.folder, plan.staging);
  } else {
    return;
  }
  sentry().breadcrumb_writer(kCategory) << "Swapped back: " << plan.folder;
}

void RemovePrevious(const SwapPlan& plan) {
  if (!Exists(plan.previous)) return;
  sentry().breadcrumb_writer(kCategory) << "Remove the previous version: " << plan.previous;
  RemoveDirectoryTree(plan.previous);
}

}  // namespace lzelvo_setup
