// Windows backend of file_replace.h.
#include <windows.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; folders.h declares
// a function of that name.
#undef GetFreeSpace

#include "platform/file_replace.h"

#include "base/error.h"
#include "platform/folders.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

namespace {

// Owns one Win32 handle and closes it when it goes out of scope; INVALID_HANDLE_VALUE, which
// CreateFileW returns on failure, marks none.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : h_(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes at most once: the handle is marked invalid afterwards, so the destructor's call after
  // an explicit Close does nothing and returns true. False only when CloseHandle failed, leaving
  // GetLastError to the caller.
  bool Close() {
    if (!ok()) return true;
    const bool closed = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::wstring target = internal::WideOrThrow(path, error::kFileOpen, path + ":");
  // The process id makes the temporary name, e.g. "m.json.new4120", differ between processes
  // replacing the same file; CREATE_ALWAYS overwrites one left behind by an earlier run with the
  // same id.
  const std::wstring temp = target + L".new" + std::to_wstring(GetCurrentProcessId());
  DWORD code = ERROR_SUCCESS;
  {
    FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) throw error::exception(error::kFileOpen, path + ":" + GetLastErrorText());
    std::size_t written = 0;
    while (code == ERROR_SUCCESS && written < content.size()) {
      const std::size_t left = content.size() - written;
      // WriteFile takes a DWORD count, so content goes in pieces of at most 1 GiB (1073741824
      // bytes): 3 GiB takes three calls, the last one with exactly 1 GiB left.
      const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD done = 0;
      if (!WriteFile(file.get(), content.data() + written, chunk, &done, nullptr)) {
        code = GetLastError();
      }
      // Counted even after a failed call; the loop then ends on the error code.
      written += done;
    }
    if (code == ERROR_SUCCESS && !FlushFileBuffers(file.get())) code = GetLastError();
    // The file was opened without sharing, so it is closed before the rename; a failing close is
    // reported only when nothing failed earlier.
    if (!file.Close() && code == ERROR_SUCCESS) code = GetLastError();
  }
  if (code == ERROR_SUCCESS && !MoveFileExW(temp.c_str(), target.c_str(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
  }
  // Any failure after the temporary file was made removes it, so the folder holds only the target,
  // as the test counts.
  if (code != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    throw error::exception(error::kFileOpen, path + ":" + GetErrorText(code));
  }
}

void RenamePath(const std::string& from, const std::string& to) {
  const std::string prefix = from + " -> " + to + ":";
  const std::wstring wide_from = internal::WideOrThrow(from, error::kRenameFile, prefix);
  const std::wstring wide_to = internal::WideOrThrow(to, error::kRenameFile, prefix);
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    throw error::exception(error::kRenameFile, prefix + GetLastErrorText());
  }
}

void CheckFileReplaceable(const std::string& path) {
  const std::wstring wide = internal::WideOrThrow(path, error::kRenameFile, path + ":");
  // Writing and deletion, shared with nobody: refused while a program runs
  // from the file (its image section) or holds it open without sharing.
  FileHandle file(CreateFileW(wide.c_str(), FILE_WRITE_DATA | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.ok()) return;
  DWORD code = GetLastError();
  // A missing file, or a missing folder on the way to it, counts as replaceable.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
  if (code == ERROR_ACCESS_DENIED) {
    // A read-only file cannot be opened for writing, yet it can be renamed
    // and replaced: only its deletion is asked then.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      // Asks for deletion alone, since the read-only attribute is what refused the write access.
      FileHandle again(CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (again.ok()) return;
      code = GetLastError();
    }
  }
  throw error::exception(error::kRenameFile, path + ":" + GetErrorText(code));
}

}  // namespace lzelvo_setup
