// The program's file-system toolbox: text conversion at the Windows boundary,
// system error texts, the well-known per-user folders, the default
// installation folders, uniquely named temporary folders, free disk space and
// the removal of folder trees with percentage progress.
//
// All functions are free functions without state of their own and may be
// called from any thread. Failures are raised as lzelvo_setup::error::exception
// with the code named at each function; nothing is retried.
//
// Paths are UTF-8. On Windows they use the backslash, parts are joined with a
// single backslash and never normalised. On POSIX they use "/". Portable code
// joins parts with JoinPath, never with a literal separator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lzelvo_setup {

// A percentage from 0 to 100. May be empty; an empty callback is never called.
// Called on the thread that runs the operation; the callee does its own
// hand-over to the GUI thread.
using PercentCallback = std::function<void(float)>;

// ---------------------------------------------------------------------------
// Paths

// The platform's path separator: '\\' on Windows, '/' on POSIX.
extern const char kPathSeparator;

// `base` + separator + `name`. Neither part is normalised; a separator already
// ending `base` is not doubled. An empty `base` gives separator + `name` (a
// path from the root, which is what the Windows forms produce when the base
// folder is unknown).
std::string JoinPath(const std::string& base, const std::string& name);

// The last part of `path`: what follows its last "/" or "\\" (either
// separator on every system, as paths from files and servers may carry
// either); `path` itself when it has none.
std::string PathFileName(const std::string& path);

// The standard library's path for the UTF-8 `path`, for opening files with
// the standard streams (std::ifstream, std::ofstream) and std::filesystem.
// Windows: built from the UTF-16 form, so the file is opened through its wide
// name and no character depends on the ANSI code page. POSIX: the bytes
// unchanged, whatever the locale. Throws std::range_error ("bad conversion")
// on Windows when `path` is not UTF-8.
std::filesystem::path FileSystemPath(const std::string& path);

// ---------------------------------------------------------------------------
// Text and errors

// UTF-8 to the wide form and back. On Windows the wide form is UTF-16 (the
// text of every W-suffixed call). On POSIX wchar_t is 32 bits wide and holds
// one code point per unit. Malformed input (bad or truncated sequences,
// overlong forms, surrogates in UTF-8, unpaired surrogates in UTF-16) is
// refused with std::range_error("bad conversion"), never silently altered.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// " (" + code in decimal + ") " + the system's message for the code, without a
// trailing line break. Windows: a Win32 error code, the message from
// FormatMessageW in the user's default language. POSIX: an errno value, the
// message from strerror_r. When the system has no message the message part is
// empty. Never fails.
std::string GetErrorText(std::uint32_t code);

// GetErrorText of the calling thread's last error (GetLastError on Windows,
// errno on POSIX), or "" when it is 0. POSIX calls do not reset errno on
// success, so this is only meaningful right after a failed call.
std::string GetLastErrorText();

// For the life of the object, the calling thread converts between multibyte
// and wide text as UTF-8, whatever the process's locale (LANG=C, a service,
// a cron job): a library that passes names through the C library's
// conversions (libarchive's item names and its wide-character paths) then
// reads and writes them as UTF-8. Objects nest; the destructor gives the
// thread its previous setting back. Other threads are not affected.
// POSIX: uselocale() with the character type of "C.UTF-8" (or another UTF-8
// locale); on a system without any, nothing changes and names outside ASCII
// fail in the library. Windows: nothing to do, libraries take the UTF-16
// form of a name there.
class ScopedUtf8TextLocale {
 public:
  ScopedUtf8TextLocale();
  ~ScopedUtf8TextLocale();
  ScopedUtf8TextLocale(const ScopedUtf8TextLocale&) = delete;
  ScopedUtf8TextLocale& operator=(const ScopedUtf8TextLocale&) = delete;

 private:
  void* previous_ = nullptr;  // POSIX: the thread's locale_t before
};

// ---------------------------------------------------------------------------
// Folders

// True when a file, folder or link of that name exists (a dangling link
// counts on POSIX).
bool FileExists(const std::string& path);

// Creates `path` and its missing parents, one folder at a time from the
// front. True when the folder exists afterwards; false for an empty path or on
// the first folder that cannot be made (the last error then holds the cause;
// folders made before it stay). Existing folders are no error.
// Windows: both "/" and "\\" separate, the first "/" of the remainder is split
// before any "\\"; a drive root ("C:\\") is never created. POSIX: only "/"
// separates. See internal::DirectoryChain.
bool CreateDirectories(const std::string& path);

// The absolute form of the existing `path` with every link (Windows: also
// junctions and other name-surrogate reparse points), ".", ".." and repeated
// separator resolved: the folder or file the system reaches through `path`.
// "" when nothing of that name exists. POSIX: realpath. Windows: the handle's
// final path (GetFinalPathNameByHandleW) in drive-letter form, "\\?\" dropped
// and "\\?\UNC\" given back as "\\".
// Throws code 12 (kRemoveFile) with path + ": " + the system's text when
// something of that name exists but cannot be resolved (a link to nothing, a
// loop of links, a folder on the way that cannot be searched, a volume
// without a drive letter).
std::string ResolvePath(const std::string& path);

// Which file-system object a path reaches, links followed: two paths reach
// the same object exactly when both fields are equal.
struct FileIdentity {
  std::uint64_t device = 0;  // POSIX st_dev; Windows the volume serial number
  std::uint64_t file = 0;    // POSIX st_ino; Windows the file index
  bool directory = false;
  // The root of a mount (POSIX: statx's STATX_ATTR_MOUNT_ROOT, which also
  // tells a bind mount of a folder of the same file system; false where the
  // system cannot tell, and on Windows, where a mounted volume shows as
  // another `device` than its parent's).
  bool mount_root = false;
};

// The identity of what `path` reaches; false when it cannot be read.
bool GetFileIdentity(const std::string& path, FileIdentity* identity);

// Prepares `path`, a folder in a place other users may write to (the
// temporary folder), as a folder that only this user can write to, and
// returns the folder to use. An existing `path` is used only when it is a
// folder itself, not a link (Windows: not a reparse point), owned by this user
// and writable by nobody else; a missing one is made so (POSIX mode 0700;
// Windows an access list of its own, not inherited, for this user, SYSTEM and
// the administrators). Otherwise a new folder `path` + "_" + six random
// characters is made the same way and returned. Throws code 5
// (kCreateTempDir) with the system's text when no folder can be made.
std::string MakePrivateDirectory(const std::string& path);

// Whether this process runs with the administrators' rights: Windows an
// elevated token (TokenElevation); POSIX effective user id 0.
bool IsElevated();

// The folder the setup stages its own files in (the download, the
// uninstaller's copy, its temporary folders), ending with the separator.
// Not elevated: GetTempDir(). Elevated: a folder in which the user's other,
// not elevated programs can neither replace nor rename what the setup makes:
// Windows the system's temporary folder (%SystemRoot%\Temp); POSIX
// GetTempDir() when it and every folder above it are owned by root and
// writable by nobody else (or sticky, as /tmp). Throws code 6 (kGetTempDir)
// from GetTempDir, or with the refused folder and the reason.
std::string GetStagingRoot();

// A new, empty, uniquely named folder in GetStagingRoot, named after
// kTempDirTemplate. Not elevated: CreateTempDir(). Elevated: made by this call
// (a name that exists already is never used) with an access list of its own
// for only the administrators and SYSTEM, owned by the administrators (POSIX:
// owned by root, mode 0700), and checked after creation
// (IsAdminOnlyDirectory). Throws code 6 from GetStagingRoot, code 5
// (kCreateTempDir) when no such folder can be made.
std::string CreateStagingDir();

// For an elevated process: `path` when it is a folder that passes
// IsAdminOnlyDirectory (only an administrator can have made it so); when it
// is missing, or anything else, a folder made as CreateStagingDir makes
// them, at `path` or at `path` + "_" + six random characters. Throws code 5
// (kCreateTempDir) when no folder can be made.
std::string MakeAdminOnlyDirectory(const std::string& path);

// Whether `path` is a folder itself (not a link, not a reparse point) that
// only the administrators and SYSTEM can change: Windows owned by the
// administrators or SYSTEM, with a protected access list that allows nobody
// else anything; POSIX owned by root and writable by nobody else (ACL entries
// of others are capped by the group bits, which exclude writing then).
bool IsAdminOnlyDirectory(const std::string& path);

// The user's temporary folder, ending with the separator.
// Windows: GetTempPathW. POSIX: $TMPDIR, else "/tmp".
// Throws code 6 (kGetTempDir) with the last-error text.
std::string GetTempDir();

// The file-system folder behind the user's desktop; not created.
// Windows: the shell's desktop folder. POSIX: $XDG_DESKTOP_DIR, else the
// XDG_DESKTOP_DIR entry of ~/.config/user-dirs.dirs ($XDG_CONFIG_HOME), else
// ~/Desktop. Throws code 6 (kGetTempDir) with the last-error text.
std::string GetDesktopDir();

// A new, empty, uniquely named folder inside GetTempDir, named after
// kTempDirTemplate with its six "X" replaced. The caller owns it (and removes
// it with RemoveDirectoryTree). Throws code 6 from GetTempDir, code 5
// (kCreateTempDir) with libuv's message when the folder cannot be made.
std::string CreateTempDir();

// The user's local application-data folder, or "" when the system cannot give
// it. Windows: CSIDL_LOCAL_APPDATA. POSIX: $XDG_DATA_HOME, else
// ~/.local/share. Never fails.
std::string GetLocalAppDataDir();

// The user's roaming application-data folder, or "" when the system cannot
// give it. Windows: CSIDL_APPDATA. POSIX: Linux has no roaming profile, so
// this is GetLocalAppDataDir. Never fails.
std::string GetRoamingAppDataDir();

// The launcher data folder (game list, game metadata, launcher settings,
// setup log): GetLocalAppDataDir + "zelvo" + "launcher_en". With no local
// application-data folder it is the bare suffix from the root. Never fails;
// not created here.
std::string GetLauncherDataDir();

// The per-user launcher folder: GetLocalAppDataDir + "zelvo-launcher". Never
// fails; not created here.
std::string GetLauncherUserDir();

// The default launcher folder: GetRoamingAppDataDir + kProductName; when that
// folder is unknown, the current working folder + kProductName. Throws code 7
// (kGetDefaultInstallDir) with the last-error text when neither is known.
std::string GetDefaultLauncherDir();

// The proposed games folder: the candidate with the most free space, then
// kGamesFolderName, then kGameId. Not created. Never fails.
// Windows: the drive letters A to Y (Z is never examined), e.g.
// "D:\\GamesZelvo\\Amber_VALE_EN"; ties keep the earlier letter.
// POSIX: the user's home folder and the mount points of local (not pseudo,
// not network) file systems the user can write to; ties keep the earlier
// candidate, home first. A candidate whose free space cannot be read is
// skipped with the "Utils" breadcrumb "DiskSpace check failed"; one with 0
// free bytes is never chosen. When none qualifies, the home folder (POSIX) or
// "C:" (Windows) is used.
std::string GetDefaultGamesDir();

// Free bytes the calling user may use on the file system holding `path`.
// Windows: the drive named before the first ":" of the path; 0 without any
// system call when the path holds no colon (a network path).
// POSIX: statvfs of the nearest existing folder on the way up from `path`
// (f_bavail * f_frsize); a relative path starts from the working folder.
// Throws code 14 (kGetDiskSpace) with the last-error text.
std::uint64_t GetFreeSpace(const std::string& path);

// ---------------------------------------------------------------------------
// Listing and removal (libuv's synchronous calls)

// One entry of a folder listing; "." and ".." are never listed.
struct DirectoryEntry {
  enum class Kind { kFile, kDirectory, kOther };  // kOther: link, device, unknown
  std::string name;                               // without the folder part
  Kind kind;
};

// Called with the folder that holds the entry and the entry.
using DirectoryVisitor =
    std::function<void(const std::string& folder, const DirectoryEntry& entry)>;

// Deletes one file (or one symbolic link, never what it points to). Throws
// code 12 (kRemoveFile), detail path + ": " + libuv's message.
void RemoveFile(const std::string& path);

// Deletes one file (a link as a link) or empty folder when it is there; every
// failure (missing, locked, a name that is not UTF-8) is ignored. For files
// whose loss only costs a later run some work (a partial download, a cache).
void RemoveFileQuietly(const std::string& path);

// Removes one empty folder; every failure (not empty, missing, locked) is
// ignored. RemoveDirectoryTree reports them instead.
void RemoveEmptyDirectory(const std::string& path);

// Depth-first, post-order walk: for each entry in listing order, a folder is
// walked first (as JoinPath(folder, name)) and then given to the visitor, so
// a folder's content is always visited before the folder. Links are reported
// as they are (kOther) and never followed. A folder that cannot be listed
// yields nothing. Exceptions from the visitor end the walk and pass through.
void WalkDirectory(const std::string& path, const DirectoryVisitor& visitor);

// Deletes `path` and everything below it. `progress` (optional) rises once per
// deleted file (done * 100 / files, reaching 100 with the last file); a path
// that does not exist, or a tree without files, gives progress(100) once.
// The folders on the way to `path` are followed; `path` itself and everything
// below it never are: a link (Windows: a junction, a symbolic link or another
// name-surrogate reparse point) given as the tree, found in it, or put in the
// place of one of its folders while the removal runs, is deleted as the link,
// and what it points to is left alone. Each folder is opened without
// following links and emptied through that handle (POSIX openat / unlinkat
// relative to it; Windows relative opens with FILE_OPEN_REPARSE_POINT and
// deletion through the opened handles), so no name is resolved again from
// the top. Other special files (named pipes, sockets, devices) are deleted
// as names, never opened. A plain file given as the tree is refused (code 12,
// "not a directory"), as is a path whose last name is "." or "..". Stops at
// the first file or folder that cannot be deleted with code 12 (kRemoveFile),
// detail its path + ": " + libuv's message for the system's error: what was
// deleted before stays deleted, the rest stays. An entry that vanished
// meanwhile is no error. Backends: tree_removal_posix.cpp,
// tree_removal_win.cpp.
void RemoveDirectoryTree(const std::string& path, const PercentCallback& progress = {});

// What lies at `path`, without following a link there: nothing
// (kMissing), a real folder (kFolder), or anything else (kOther: a file, a
// link, a folder that cannot be read as one). Windows: any reparse point
// (a symbolic link, a junction) is kOther. Never fails.
enum class PathEntry { kMissing, kFolder, kOther };
PathEntry GetPathEntry(const std::string& path);

// The two ways of writing a path, and this platform's.
enum class PathStyle { kWindows, kPosix };
extern const PathStyle kNativePathStyle;

namespace internal {

// The points of RemoveDirectoryTree at which a test may change the tree, as
// another user's program could at that moment.
enum class RemovalPoint {
  kBeforeOpeningFolder,   // a folder was listed and is about to be opened
  kBeforeRemovingFolder,  // a folder was emptied and its name is about to go
};
using RemovalHook = std::function<void(RemovalPoint point, const std::string& path)>;

// Sets the hook RemoveDirectoryTree calls at each RemovalPoint with the path
// of the folder concerned; an empty hook (the default) is never called. For
// this library's tests only; not synchronised, so set it while no removal
// runs.
void SetRemovalHook(RemovalHook hook);

// Calls the hook set by SetRemovalHook, if any (the backends' side).
void RemovalHookAt(RemovalPoint point, const std::string& path);

// The percentages of one RemoveDirectoryTree: once per deleted file, done *
// 100 / total (never above 100); progress(100) once at the end of a tree
// without files. `progress` may be empty and must outlive the object.
class RemovalProgress {
 public:
  explicit RemovalProgress(const PercentCallback& progress) : progress_(progress) {}
  bool wanted() const { return static_cast<bool>(progress_); }
  void AddToTotal(std::size_t files) { total_ += files; }
  void FileGone();
  void Finish();

 private:
  const PercentCallback& progress_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
};

// Makes exactly `path` as an administrators-only folder (see
// CreateStagingDir); false when something of that name exists. Throws code 5
// (kCreateTempDir) on any other failure.
bool CreateAdminOnlyDirectory(const std::string& path);

// The elevated process's staging root (see GetStagingRoot).
std::string AdminStagingRoot();

// Whether the file system of `path`, a folder CreateAdminOnlyDirectory has
// just made, kept the access list it was made with. Windows: false only
// where the file system keeps none (FAT; Wine where the host file system
// has no extended attributes): the list then reads back as not protected,
// which no other program can bring about on a fresh folder it may not
// change. POSIX: always true.
bool KeepsAccessLists(const std::string& path);

// The folders CreateDirectories makes for `path`, in order, each ending in the
// style's separator ("\\" for kWindows even where the input had "/").
// kWindows: the remainder is split at its first "/", or when it has none at
// its first "\\"; a three-character drive root ("C:\\") is left out.
// kPosix: split at "/"; a leading "/" gives the root "/". Empty for "".
std::vector<std::string> DirectoryChain(const std::string& path, PathStyle style);

// The candidate with the most free bytes by `free_space`, or "" when none has
// any. Candidates are examined in order; ties keep the earlier one; 0 free
// bytes never wins. A candidate whose `free_space` throws
// lzelvo_setup::error::exception is skipped with the "Utils" breadcrumb
// "DiskSpace check failed".
std::string PickMostFreeSpace(const std::vector<std::string>& candidates,
                              const std::function<std::uint64_t(const std::string&)>& free_space);

}  // namespace internal

}  // namespace lzelvo_setup
