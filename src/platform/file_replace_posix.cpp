// POSIX backend of file_replace.h.
#include "platform/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "base/error.h"
#include "platform/folders.h"
#include "platform/posix_internal.h"

namespace lzelvo_setup {

void WriteFileAtomically(const std::string& path, const std::string& content) {
  const int code = internal::ReplaceFile(path, content, 0644, true);
  if (code != 0) throw error::exception(error::kFileOpen, path + ":" + GetErrorText(code));
}

void RenamePath(const std::string& from, const std::string& to) {
  int code = 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    code = errno;
    if (code == EINVAL || code == ENOSYS) {
      // A file system without the flag: the check and the rename are two
      // steps, which only matters if another program makes `to` between them.
      struct stat st;
      if (lstat(to.c_str(), &st) == 0) {
        code = EEXIST;
      } else {
        code = rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      }
    }
  }
  if (code != 0) {
    throw error::exception(error::kRenameFile, from + " -> " + to + ":" + GetErrorText(code));
  }
}

void CheckFileReplaceable(const std::string& /*path*/) {}

}  // namespace lzelvo_setup
