#include "install/uninstaller.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "install/install_journal.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

constexpr float kStepShare = 25.0f;

// A path split into its root ("/", "c:", "\\server\share"; lower-cased for
// Windows) and its components, with ".", ".." and empty components resolved.
struct NormalPath {
  bool absolute = false;
  std::string root;
  std::vector<std::string> parts;
};

NormalPath Normalize(const std::string& path) {
  const bool windows = kNativePathStyle == PathStyle::kWindows;
  auto is_sep = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  // Letter case folded for ASCII only: a byte of a UTF-8 name is never
  // changed (the C library's tolower would map it through the locale's code
  // page and name another file).
  const std::string text = windows ? ToLowerAscii(path) : path;
  NormalPath out;
  size_t pos = 0;
  if (windows) {
    if (text.size() >= 2 && text[0] >= 'a' && text[0] <= 'z' && text[1] == ':') {
      out.root = text.substr(0, 2);
      pos = 2;
      out.absolute = text.size() > 2 && is_sep(text[2]);
    } else if (text.size() >= 2 && is_sep(text[0]) && is_sep(text[1])) {
      // \\server\share: both names belong to the root.
      size_t at = 2;
      for (int names = 0; names < 2; ++names) {
        while (at < text.size() && is_sep(text[at])) ++at;
        while (at < text.size() && !is_sep(text[at])) out.root += text[at++];
        out.root += '\\';
      }
      pos = at;
      out.absolute = true;
    }
  } else {
    out.absolute = !text.empty() && text[0] == '/';
    if (out.absolute) out.root = "/";
  }
  std::string part;
  auto flush = [&out, &part] {
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      out.parts.push_back(part);
    }
    part.clear();
  };
  for (; pos < text.size(); ++pos) {
    if (is_sep(text[pos])) {
      flush();
    } else {
      part += text[pos];
    }
  }
  flush();
  return out;
}

// True when `a` is `b` or a folder above it.
bool IsSameOrAbove(const NormalPath& a, const NormalPath& b) {
  if (!b.absolute || a.root != b.root || a.parts.size() > b.parts.size()) return false;
  return std::equal(a.parts.begin(), a.parts.end(), b.parts.begin());
}

std::vector<std::string> Split(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : relative + "/") {
    if (c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// System folders that are never removed as a whole; the first list is
// refused together with everything below it.
const char* const kPosixSystemTrees[] = {
    "bin",  "boot", "dev", "etc",     "lib",     "lib32",    "lib64",       "libx32",
    "proc", "sbin", "sys", "usr/bin", "usr/lib", "usr/sbin", "usr/include", "usr/share"};
const char* const kPosixSystemFolders[] = {"home",
                                           "media",
                                           "mnt",
                                           "opt",
                                           "root",
                                           "run",
                                           "srv",
                                           "tmp",
                                           "usr",
                                           "usr/local",
                                           "usr/local/bin",
                                           "usr/local/lib",
                                           "usr/local/share",
                                           "var",
                                           "var/lib",
                                           "var/tmp",
                                           "snap"};
const char* const kWindowsSystemTrees[] = {"windows"};
const char* const kWindowsSystemFolders[] = {"program files", "program files (x86)",
                                             "programdata",   "users",
                                             "users/public",  "users/default"};

// Refuses `location`; the breadcrumb says `why`, the error only the location.
[[noreturn]] void Refuse(const std::string& location, const std::string& why) {
  sentry().breadcrumb_writer("Uninstaller") << "Refused: " << location << ": " << why;
  throw error::exception(error::kRemoveFile, location + ": refusing to remove this folder");
}

// `path` back as text in the platform's form, or its first `count` parts.
std::string Join(const NormalPath& path, size_t count) {
  std::string text = path.root;
  if (!text.empty() && text.back() != '\\' && text.back() != '/') text += kPathSeparator;
  for (size_t i = 0; i < count && i < path.parts.size(); ++i) {
    if (i > 0) text += kPathSeparator;
    text += path.parts[i];
  }
  return text;
}

// The folders the user keeps personal things in, and the temporary folder.
std::vector<std::string> PersonalFolders() {
  std::vector<std::string> personal;
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(variable)) personal.push_back(value);
  }
  personal.push_back(GetLocalAppDataDir());
  personal.push_back(GetRoamingAppDataDir());
  try {
    personal.push_back(GetDesktopDir());
  } catch (const error::exception&) {
  }
  try {
    personal.push_back(GetTempDir());
    personal.push_back(GetStagingRoot());
  } catch (const error::exception&) {
  }
  personal.erase(std::remove(personal.begin(), personal.end(), std::string()), personal.end());
  return personal;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

// Refuses `resolved` (the location with every link resolved) when it reaches,
// under whatever name, a folder the checks by name protect: a system folder,
// a folder above or equal to a personal folder or the root, or anything
// inside a system tree. Bind mounts and other second names of a folder pass
// the checks by name; they do not pass this one.
void CheckIdentity(const std::string& location, const std::string& resolved) {
  const bool windows = kNativePathStyle == PathStyle::kWindows;
  const NormalPath path = Normalize(resolved);
  FileIdentity self;
  if (!GetFileIdentity(resolved, &self) || !self.directory) Refuse(location, "not a folder");

  // A mount point is never a folder the installer made.
  FileIdentity parent;
  if (!GetFileIdentity(Join(path, path.parts.size() - 1), &parent) ||
      parent.device != self.device || self.mount_root) {
    Refuse(location, "a mount point");
  }

  std::vector<std::string> not_it;      // the location may not be one of these
  std::vector<std::string> not_inside;  // nor lie inside one of these
  for (const std::string& folder : PersonalFolders()) {
    std::string real = folder;
    try {
      const std::string resolved_folder = ResolvePath(folder);
      if (!resolved_folder.empty()) real = resolved_folder;
    } catch (const error::exception&) {
    }
    const NormalPath normal = Normalize(real);
    for (size_t count = 0; count <= normal.parts.size(); ++count)
      not_it.push_back(Join(normal, count));
  }
  NormalPath root = path;
  root.parts.clear();
  not_it.push_back(Join(root, 0));
  auto system_folder = [&root](const char* relative) {
    NormalPath folder = root;
    folder.parts = Split(relative);
    return Join(folder, folder.parts.size());
  };
  if (windows) {
    for (const char* folder : kWindowsSystemFolders) not_it.push_back(system_folder(folder));
    for (const char* folder : kWindowsSystemTrees) not_inside.push_back(system_folder(folder));
  } else {
    for (const char* folder : kPosixSystemFolders) not_it.push_back(system_folder(folder));
    for (const char* folder : kPosixSystemTrees) not_inside.push_back(system_folder(folder));
  }

  for (const std::string& folder : not_it) {
    FileIdentity other;
    if (GetFileIdentity(folder, &other) && SameFile(self, other))
      Refuse(location, "the same folder as " + folder);
  }
  std::vector<FileIdentity> chain;
  for (size_t count = path.parts.size(); count > 0; --count) {
    FileIdentity above;
    if (GetFileIdentity(Join(path, count), &above)) chain.push_back(above);
  }
  for (const std::string& folder : not_inside) {
    FileIdentity tree;
    if (!GetFileIdentity(folder, &tree)) continue;
    for (const FileIdentity& above : chain) {
      if (SameFile(above, tree)) Refuse(location, "inside the system folder " + folder);
    }
  }
}

// What the uninstaller removes for `location`, whose target `resolved` passed
// the checks: the folders on the way resolved, the last name kept, so that a
// location that is itself a link is removed as the link (RemoveDirectoryTree
// never follows it) and its target is left alone. A last name of "." or ".."
// names no link: the resolved folder then.
std::string RemovalPath(const std::string& location, const std::string& resolved) {
  const bool windows = kNativePathStyle == PathStyle::kWindows;
  auto is_sep = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  std::string trimmed = location;
  while (trimmed.size() > 1 && is_sep(trimmed.back())) trimmed.pop_back();
  size_t cut = trimmed.size();
  while (cut > 0 && !is_sep(trimmed[cut - 1])) --cut;
  const std::string name = trimmed.substr(cut);
  if (cut == 0 || name.empty() || name == "." || name == "..") return resolved;
  std::string folder;
  try {
    folder = ResolvePath(trimmed.substr(0, cut));
  } catch (const error::exception&) {
    Refuse(location, "cannot be resolved");
  }
  if (folder.empty()) Refuse(location, "cannot be resolved");
  const std::string removal = JoinPath(folder, name);
  try {
    internal::CheckInstallLocation(removal);
  } catch (const error::exception&) {
    Refuse(location, "removed as " + removal);
  }
  return removal;
}

}  // namespace

namespace internal {

void CheckInstallLocation(const std::string& location) {
  const NormalPath path = Normalize(location);
  if (location.empty() || !path.absolute || path.parts.empty())
    Refuse(location, "not an absolute folder");

  const bool windows = kNativePathStyle == PathStyle::kWindows;
  auto matches = [&path](const char* const* begin, const char* const* end, bool with_subtree) {
    for (auto it = begin; it != end; ++it) {
      std::vector<std::string> parts = Split(*it);
      if (with_subtree ? path.parts.size() >= parts.size() &&
                             std::equal(parts.begin(), parts.end(), path.parts.begin())
                       : path.parts == parts) {
        return true;
      }
    }
    return false;
  };
  if (windows) {
    if (matches(std::begin(kWindowsSystemTrees), std::end(kWindowsSystemTrees), true) ||
        matches(std::begin(kWindowsSystemFolders), std::end(kWindowsSystemFolders), false)) {
      Refuse(location, "a system folder");
    }
  } else if (matches(std::begin(kPosixSystemTrees), std::end(kPosixSystemTrees), true) ||
             matches(std::begin(kPosixSystemFolders), std::end(kPosixSystemFolders), false)) {
    Refuse(location, "a system folder");
  }

  for (const std::string& folder : PersonalFolders()) {
    if (IsSameOrAbove(path, Normalize(folder))) Refuse(location, "above or equal to " + folder);
    // A personal folder may itself be reached through a link (a home folder
    // under a linked /home): its real place is protected too.
    try {
      const std::string real = ResolvePath(folder);
      if (!real.empty() && IsSameOrAbove(path, Normalize(real)))
        Refuse(location, "above or equal to " + real);
    } catch (const error::exception&) {
    }
  }
}

std::string ResolveInstallLocation(const std::string& location) {
  CheckInstallLocation(location);
  std::string resolved;
  try {
    resolved = ResolvePath(location);
  } catch (const error::exception&) {
    Refuse(location, "cannot be resolved");
  }
  if (resolved.empty()) return resolved;
  try {
    CheckInstallLocation(resolved);
  } catch (const error::exception&) {
    Refuse(location, "resolved to " + resolved);
  }
  CheckIdentity(location, resolved);
  return RemovalPath(location, resolved);
}

}  // namespace internal

std::string LauncherLinkPath() {
  return JoinPath(GetDesktopDir(), TextTable::Get(TextTitle) + kLinkExtension);
}

void Uninstaller::KillLauncherProcess() {
  try {
    KillProcess(kLauncherExe);
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer("Uninstaller") << "KillLauncherProcess error: " << e.what();
  }
}

void Uninstaller::Uninstall(const PercentCallback& progress) {
  float done = 0;
  PercentCallback step;
  if (progress) {
    step = [&progress, &done](float p) { progress(done * kStepShare + p / 4.0f); };
  }

  KillLauncherProcess();
  // An install attempt killed half-way is undone first, so that the folder
  // and the entry below are the installation's own again.
  try {
    InstallJournal::Recover(GetLauncherDataDir());
  } catch (const error::exception& e) {
    sentry().breadcrumb_writer("Uninstaller") << "Interrupted attempt not undone: " << e.what();
  }
  const std::string key = GetProductUninstallKey();
  const std::string location = ReadRegistryString(key, "InstallLocation");
  const std::string resolved = internal::ResolveInstallLocation(location);

  sentry().breadcrumb_writer("Uninstaller") << "Remove: " << location;
  if (resolved.empty()) {
    if (step) step(100.0f);  // nothing there any more
  } else {
    if (resolved != location) {
      sentry().breadcrumb_writer("Uninstaller") << "Resolved: " << resolved;
    }
    RemoveDirectoryTree(resolved, step);
  }
  done = 1;

  const std::string user_dir = GetLauncherUserDir();
  sentry().breadcrumb_writer("Uninstaller") << "Remove: " << user_dir;
  RemoveDirectoryTree(user_dir, step);
  done = 2;

  const std::string link = LauncherLinkPath();
  if (FileExists(link)) {
    sentry().breadcrumb_writer("Uninstaller") << "Remove: " << link;
    RemoveFile(link);
  }

  sentry().breadcrumb_writer("Uninstaller") << "Remove: " << key;
  DeleteProductUninstallKey();

  RemoveDirectoryTree(GetLauncherDataDir(), step);
  // The publisher's folder above it goes too once nothing else is in it.
  RemoveEmptyDirectory(JoinPath(GetLocalAppDataDir(), kPublisherDataDirName));
  done = 3;

  if (progress) progress(100.0f);
}

}  // namespace lzelvo_setup
