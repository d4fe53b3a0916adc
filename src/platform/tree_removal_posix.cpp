// RemoveDirectoryTree, POSIX: every folder is opened relative to the folder
// above it without following a link (openat with O_NOFOLLOW | O_DIRECTORY),
// listed through that descriptor and emptied with unlinkat relative to it. A
// folder replaced by a link after it was listed (or after it was emptied) is
// then met as the link, and only the link goes: no name is ever resolved
// again from the top, so nothing outside the tree can be reached.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/folders.h"

namespace lzelvo_setup {

namespace {

// Retries of one entry that keeps changing its kind under our feet (a
// folder swapped for a file and back); each retry looks at it afresh.
constexpr int kKindChanges = 8;

// Rounds of listing and emptying one folder gets: entries that appear while
// it is emptied (a link put in the place of a folder moved away, a file the
// launcher still wrote) are found by the next listing.
constexpr int kRounds = 8;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& path, int error_number) {
  throw error::exception(error::kRemoveFile,
                         path + ": " + uv_strerror(uv_translate_sys_error(error_number)));
}

enum class Kind { kFolder, kFile, kOther, kGone };

Kind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISREG(mode)) return Kind::kFile;
  return Kind::kOther;
}

// The kind of `name` in `dir`, the name itself (a link is kOther).
Kind KindAt(int dir, const char* name, const std::string& path) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Kind::kGone;
    Fail(path, errno);
  }
  return KindOfMode(st.st_mode);
}

struct Entry {
  std::string name;
  Kind kind;
};

// The entries of the folder open as `dir` (named `path` for messages), read
// to the end before anything is changed in it.
std::vector<Entry> ListFolder(int dir, const std::string& path) {
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) Fail(path, errno);
  DIR* stream = fdopendir(copy);
  if (!stream) {
    const int error_number = errno;
    close(copy);
    Fail(path, error_number);
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* d = readdir(stream)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    Kind kind;
    switch (d->d_type) {
      case DT_DIR:
        kind = Kind::kFolder;
        break;
      case DT_REG:
        kind = Kind::kFile;
        break;
      case DT_UNKNOWN:
        kind = KindAt(dir, d->d_name, JoinPath(path, name));
        if (kind == Kind::kGone) continue;
        break;
      default:
        kind = Kind::kOther;
    }
    entries.push_back({name, kind});
  }
  const int error_number = errno;
  closedir(stream);
  if (error_number != 0) Fail(path, error_number);
  return entries;
}

// Opens the folder `name` in `dir` without following a link; -1 with errno
// ELOOP or ENOTDIR when the name is no folder (any more).
int OpenFolderAt(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void CountFiles(int dir, const std::string& path, std::size_t* total) {
  for (const Entry& entry : ListFolder(dir, path)) {
    if (entry.kind == Kind::kFile) {
      ++*total;
    } else if (entry.kind == Kind::kFolder) {
      Descriptor child(OpenFolderAt(dir, entry.name.c_str()));
      if (child.get() >= 0) CountFiles(child.get(), JoinPath(path, entry.name), total);
    }
  }
}

struct Removal {
  internal::RemovalProgress& progress;

  void FileGone() { progress.FileGone(); }

  // Removes the entry `name` of the folder open as `dir`, believed to be of
  // `kind`; a folder with everything in it. `path` names it in messages.
  void RemoveEntry(int dir, const std::string& name, Kind kind, const std::string& path) {
    for (int attempt = 0; attempt < kKindChanges; ++attempt) {
      if (kind == Kind::kGone) return;
      if (kind != Kind::kFolder) {
        if (unlinkat(dir, name.c_str(), 0) == 0) {
          if (kind == Kind::kFile) FileGone();
          return;
        }
        if (errno == ENOENT) return;
        if (errno != EISDIR && errno != EPERM) Fail(path, errno);
        // A folder now stands there (Linux answers EISDIR; EPERM is the
        // POSIX answer for a folder, but also for a protected file).
        const int error_number = errno;
        kind = KindAt(dir, name.c_str(), path);
        if (kind != Kind::kFolder) Fail(path, error_number);
        continue;
      }
      internal::RemovalHookAt(internal::RemovalPoint::kBeforeOpeningFolder, path);
      Descriptor child(OpenFolderAt(dir, name.c_str()));
      if (child.get() < 0) {
        if (errno == ENOENT) return;
        if (errno != ELOOP && errno != ENOTDIR) Fail(path, errno);
        // Replaced by a link or a file since it was listed: only the name.
        kind = KindAt(dir, name.c_str(), path);
        if (kind == Kind::kFolder) Fail(path, ELOOP);
        continue;
      }
      int result = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (const Entry& entry : ListFolder(child.get(), path)) {
          RemoveEntry(child.get(), entry.name, entry.kind, JoinPath(path, entry.name));
        }
        internal::RemovalHookAt(internal::RemovalPoint::kBeforeRemovingFolder, path);
        result = unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        if (result != ENOTEMPTY && result != EEXIST) break;
      }
      if (result == 0 || result == ENOENT) return;
      if (result != ENOTDIR) Fail(path, result);
      // The emptied folder was moved away and a link put in its place: the
      // link goes, the folder stays wherever it was moved to.
      kind = KindAt(dir, name.c_str(), path);
      if (kind == Kind::kFolder) Fail(path, ENOTDIR);
    }
    Fail(path, EAGAIN);
  }
};

// `path` split into its folder and its last name; trailing separators are
// not part of the name.
bool SplitLastName(const std::string& path, std::string* folder, std::string* name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t cut = trimmed.rfind('/');
  if (cut == std::string::npos) {
    *folder = ".";
    *name = trimmed;
  } else {
    *folder = cut == 0 ? "/" : trimmed.substr(0, cut);
    *name = trimmed.substr(cut + 1);
  }
  return !name->empty() && *name != "." && *name != "..";
}

}  // namespace

void RemoveDirectoryTree(const std::string& path, const PercentCallback& progress) {
  std::string folder, name;
  if (!SplitLastName(path, &folder, &name)) Fail(path, EINVAL);
  // The folders on the way to `path` are followed; from here on nothing is.
  Descriptor parent(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) {
    if (errno != ENOENT) Fail(path, errno);
    if (progress) progress(100.0f);
    return;
  }
  const Kind kind = KindAt(parent.get(), name.c_str(), path);
  if (kind == Kind::kGone) {
    if (progress) progress(100.0f);
    return;
  }
  // A file given as the tree is refused as rmdir would; a link (or another
  // special file) given as the tree goes as a name.
  if (kind == Kind::kFile) Fail(path, ENOTDIR);

  internal::RemovalProgress files(progress);
  if (files.wanted() && kind == Kind::kFolder) {
    Descriptor top(OpenFolderAt(parent.get(), name.c_str()));
    std::size_t total = 0;
    if (top.get() >= 0) CountFiles(top.get(), path, &total);
    files.AddToTotal(total);
  }
  Removal removal{files};
  removal.RemoveEntry(parent.get(), name, kind, path);
  files.Finish();
}

}  // namespace lzelvo_setup
