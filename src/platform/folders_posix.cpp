// POSIX backend of folders.h: XDG folders, statvfs and the mount table.
#include "platform/folders.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/posix_internal.h"

namespace lzelvo_setup {

// The only separator on POSIX; a backslash is an ordinary name character here, as the
// DirectoryChain cases show.
const char kPathSeparator = '/';

const PathStyle kNativePathStyle = PathStyle::kPosix;

namespace {

// strerror_r comes in a GNU (char*) and an XSI (int) form; both are handled.
[[maybe_unused]] const char* StrErrorResult(char* result, const char*) { return result; }
// The XSI form returns 0 and fills buffer on success; any nonzero result gives an empty message,
// so GetErrorText still prints the code.
[[maybe_unused]] const char* StrErrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}

// An unset variable and one set to "" both come back as "", so callers treat the two alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $HOME, else the password database; "" when neither knows it.
std::string HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // sysconf returns -1 when there is no fixed limit; 16384 bytes is then used for the strings
  // getpwuid_r writes into buffer.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd pwd;
  struct passwd* result = nullptr;
  // result stays null when the user has no entry, so both the return value and result are checked
  // before pw_dir is read.
  if (getpwuid_r(getuid(), &pwd, &buffer[0], buffer.size(), &result) == 0 && result &&
      result->pw_dir) {
    return result->pw_dir;
  }
  return "";
}

// The XDG_DESKTOP_DIR line of user-dirs.dirs: "$HOME/relative" or an absolute
// path, in double quotes. "" when absent or malformed.
std::string DesktopFromUserDirs(const std::string& home) {
  // XDG_CONFIG_HOME overrides "$HOME/.config"; with neither known there is no file to read.
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  // A missing file leaves the stream failed, so the loop never runs and "" is returned.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    // Leading blanks are skipped; any line not starting with the key, comments included, is
    // ignored.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    // Trailing blanks and a CR from CRLF files go before the quote check, so a line ending in "\r"
    // still parses.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    // Only the first matching line counts: if it is malformed, later lines are not tried.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    value = value.substr(1, value.size() - 2);
    // "$HOME/Work" with home "/home/u" gives "/home/u/Work"; an unknown home gives "".
    if (value.compare(0, 5, "$HOME") == 0) {
      if (home.empty()) return "";
      return home + value.substr(5);
    }
    // Relative or empty values are refused.
    return value.empty() || value[0] != '/' ? "" : value;
  }
  return "";
}

// Examples: "a/b" gives "a", "/a" gives "/", "a" gives "."; "/" maps to itself.
std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsWritableDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a writable folder passes; access tests the real user's
  // rights, not the effective user's.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
}

// Turns the octal escapes of the mount table back into bytes, e.g. "\040" into a space. Exactly
// three octal digits must follow the backslash; anything else is copied unchanged.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

// The text is " (code) message" with a leading space, so callers append it straight after a path
// or ":"; e.g. code 2 starts with " (2) ".
std::string GetErrorText(std::uint32_t code) {
  char buffer[256] = {0};
  const char* message =
      StrErrorResult(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
  return " (" + std::to_string(code) + ") " + (message ? message : "");
}

std::string GetLastErrorText() {
  // errno is read before any other call can change it; 0 gives "" so no empty code is shown.
  const int code = errno;
  return code == 0 ? "" : GetErrorText(static_cast<std::uint32_t>(code));
}

namespace {

// Made once and kept for the life of the process (threads may still use it
// while static objects are destroyed).
locale_t Utf8TextLocale() {
  // The names are tried in order and the first one newlocale accepts is kept; if none exists the
  // null locale makes ScopedUtf8TextLocale do nothing.
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t made = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return made;
    }
    return static_cast<locale_t>(0);
  }();
  return locale;
}

}  // namespace

ScopedUtf8TextLocale::ScopedUtf8TextLocale() {
  // uselocale affects only the calling thread; previous_ keeps that thread's former locale for the
  // destructor, and is set only when a UTF-8 locale exists.
  if (const locale_t utf8 = Utf8TextLocale()) previous_ = uselocale(utf8);
}

ScopedUtf8TextLocale::~ScopedUtf8TextLocale() {
  // Restores only what the constructor replaced.
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat tests the link itself, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

bool CreateDirectories(const std::string& path) {
  const auto chain = internal::DirectoryChain(path, PathStyle::kPosix);
  if (chain.empty()) {
    // An empty chain, as for "", reports ENOENT to callers that read errno.
    errno = ENOENT;
    return false;
  }
  for (const auto& folder : chain) {
    // EEXIST is accepted at every step, even for a file; a file in the middle makes the next mkdir
    // fail with ENOTDIR, one at the end is caught by the check below.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // stat follows links, so a link to a folder counts as success.
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::filesystem::path FileSystemPath(const std::string& path) {
  // The char form is taken as it is: no conversion through the locale.
  return std::filesystem::path(path);
}

std::string ResolvePath(const std::string& path) {
  // With a null buffer realpath allocates the result, which is copied and then freed.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved != nullptr) {
    std::string out = resolved;
    free(resolved);
    return out;
  }
  // Saved because lstat below overwrites errno.
  const int code = errno;
  struct stat st;
  // Only a path that is absent even as a link yields ""; a dangling link passes lstat and is
  // thrown, as are permission and loop errors, with realpath's code.
  if ((code == ENOENT || code == ENOTDIR) && lstat(path.c_str(), &st) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    return "";
  }
  throw error::exception(error::kRemoveFile,
                         path + ":" + GetErrorText(static_cast<std::uint32_t>(code)));
}

bool GetFileIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  // stat follows links, so the identity is the target's; device plus inode identify the file.
  if (stat(path.c_str(), &st) != 0) return false;
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->file = static_cast<std::uint64_t>(st.st_ino);
  identity->directory = S_ISDIR(st.st_mode);
  identity->mount_root = false;
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx stx;
  // mount_root is set only when the kernel lists the attribute in stx_attributes_mask; otherwise
  // it stays false.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &stx) == 0 &&
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    identity->mount_root = (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
#endif
  return true;
}

std::string MakePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The mode may have lost bits to the umask, never gained any.
    return path;
  }
  // A link at the last component fails O_NOFOLLOW, so it is never accepted as the folder.
  if (errno == EEXIST) {
    // Opened without following a link, then judged by what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      // The existing folder is kept only if the effective user owns it and neither group nor
      // others may write it; the read and execute bits are not checked.
      const bool ours = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
      close(fd);
      if (ours) return path;
    }
  }
  // Any other mkdir failure, or a refused existing folder, ends here: mkdtemp fills the six X's in
  // place and creates the folder with mode 0700.
  std::string fresh = path + "_XXXXXX";
  if (mkdtemp(&fresh[0]) == nullptr)
    throw error::exception(error::kCreateTempDir, GetLastErrorText());
  return fresh;
}

bool IsElevated() { return geteuid() == 0; }

namespace internal {

std::string AdminStagingRoot() {
  const std::string dir = GetTempDir();
  // Resolving links first means the walk below checks the real folders, not the owner of a link.
  char* resolved = realpath(dir.c_str(), nullptr);
  if (resolved == nullptr)
    throw error::exception(error::kGetTempDir, dir + ":" + GetLastErrorText());
  std::string path = resolved;
  free(resolved);
  // Every folder on the way up: another user who may write to one of them
  // could move the staged folder away and put another in its place.
  for (std::string folder = path;;) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
      throw error::exception(error::kGetTempDir, folder + ":" + GetLastErrorText());
    }
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Every folder must be a root-owned folder, and if group or others may write it, it needs the
    // sticky bit; e.g. a root-owned /tmp with mode 1777 passes.
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (others_write && !(st.st_mode & S_ISVTX))) {
      throw error::exception(error::kGetTempDir,
                             folder + ": not a folder only root can change" + GetErrorText(EPERM));
    }
    if (folder == "/") break;
    const std::size_t slash = folder.rfind('/');
    // Drops the last part: "/tmp/a" becomes "/tmp", then "/"; realpath gave an absolute path, so a
    // slash is always found.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  // The result always ends in "/", like GetTempDir.
  return path == "/" ? path : path + "/";
}

// Always true on this platform.
bool KeepsAccessLists(const std::string&) { return true; }

bool CreateAdminOnlyDirectory(const std::string& path) {
  // True only for a new folder; false when anything exists at path, leaving the check to callers;
  // other errors throw.
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  throw error::exception(error::kCreateTempDir, path + ":" + GetLastErrorText());
}

}  // namespace internal

bool IsAdminOnlyDirectory(const std::string& path) {
  // The same checks as MakePrivateDirectory, but the owner must be root.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                  (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  close(fd);
  return ok;
}

std::string GetTempDir() {
  // TMPDIR is not checked for existence; a missing folder only fails when something is created in
  // it.
  std::string dir = Env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string GetDesktopDir() {
  // Taken as it is, without the absolute-path check applied to XDG_DATA_HOME.
  std::string dir = Env("XDG_DESKTOP_DIR");
  if (!dir.empty()) return dir;
  const std::string home = HomeDir();
  dir = DesktopFromUserDirs(home);
  if (!dir.empty()) return dir;
  // With no home directory there is nothing to build on, so an error carrying the ENOENT text is
  // thrown.
  if (home.empty()) throw error::exception(error::kGetTempDir, GetErrorText(ENOENT));
  return home + "/Desktop";
}

std::string GetLocalAppDataDir() {
  std::string dir = Env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored.
  if (!dir.empty() && dir[0] == '/') return dir;
  const std::string home = HomeDir();
  return home.empty() ? "" : home + "/.local/share";
}

std::string GetRoamingAppDataDir() { return GetLocalAppDataDir(); }

std::string GetDefaultLauncherDir() {
  std::string base = GetRoamingAppDataDir();
  // With no home known, the launcher folder goes under the current directory.
  if (base.empty()) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
      throw error::exception(error::kGetDefaultInstallDir, GetLastErrorText());
    base = cwd;
  }
  return JoinPath(base, kProductName);
}

std::string GetDefaultGamesDir() {
  std::vector<std::string> candidates;
  const std::string home = HomeDir();
  // Home goes first so it wins ties in PickMostFreeSpace, which keeps the earlier candidate.
  if (!home.empty()) candidates.push_back(home);
  // An unreadable mount table gives empty text, leaving home as the only candidate.
  std::ifstream in("/proc/self/mounts");
  std::stringstream mounts;
  mounts << in.rdbuf();
  for (const auto& point : internal::LocalMountPoints(mounts.str())) {
    // Home is not added twice; unwritable mount points are dropped.
    if (point != home && IsWritableDirectory(point)) candidates.push_back(point);
  }
  std::string best = internal::PickMostFreeSpace(candidates, GetFreeSpace);
  // PickMostFreeSpace returns "" when no candidate has free space or every query fails.
  if (best.empty()) best = home.empty() ? "/" : home;
  return JoinPath(JoinPath(best, kGamesFolderName), kGameId);
}

// A missing folder is measured at its nearest existing ancestor, e.g. "/opt/x/y" falls back to
// "/opt/x", then "/opt".
std::uint64_t GetFreeSpace(const std::string& path) {
  std::string current = path;
  if (current.empty() || current[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) throw error::exception(error::kGetDiskSpace, GetLastErrorText());
    // A relative path is joined to the current directory so the walk upward ends at "/".
    current = current.empty() ? std::string(cwd) : JoinPath(cwd, current);
  }
  for (;;) {
    struct statvfs st;
    if (statvfs(current.c_str(), &st) == 0)
      return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    const int code = errno;
    // Errors other than a missing part, such as EACCES, throw at once, as does failing at "/".
    if ((code != ENOENT && code != ENOTDIR) || current == "/")
      throw error::exception(error::kGetDiskSpace, GetErrorText(static_cast<std::uint32_t>(code)));
    current = ParentOf(current);
  }
}

namespace internal {

// Each line holds device, mount point and type separated by blanks; the result keeps mount points
// in first-seen order.
std::vector<std::string> LocalMountPoints(const std::string& mounts_text) {
  static const std::set<std::string> kSkippedTypes = {
      // pseudo and memory file systems
      "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs",
      "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs",
      "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs", "squashfs", "iso9660",
      "overlayfs_internal",
      // network file systems
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p",
      "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse", "fuse.davfs2", "davfs",
      "fuse.glusterfs", "fuse.cephfs", "lustre", "gpfs", "beegfs"};
  static const char* const kSkippedRoots[] = {"/proc", "/sys", "/dev", "/run", "/boot"};
  std::vector<std::string> points;
  std::istringstream in(mounts_text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> point >> type)) continue;
    point = Unescape(point);
    if (point.empty() || point[0] != '/' || kSkippedTypes.count(type)) continue;
    bool skipped = false;
    for (const char* root : kSkippedRoots) {
      const std::size_t n = strlen(root);
      // Matches only at a part boundary: "/run" and "/run/media" are skipped, "/running" is kept.
      if (point.compare(0, n, root) == 0 && (point.size() == n || point[n] == '/')) skipped = true;
    }
    if (skipped) continue;
    // A point mounted more than once is kept once, at its first position.
    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
  }
  return points;
}

}  // namespace internal

PathEntry GetPathEntry(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? PathEntry::kMissing : PathEntry::kOther;
  // lstat does not follow links, so a link even to a folder is kOther.
  return S_ISDIR(st.st_mode) ? PathEntry::kFolder : PathEntry::kOther;
}

}  // namespace lzelvo_setup
