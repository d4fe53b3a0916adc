// A Windows handle closed on every path. Only *_win.cpp files include this
// header.
#pragma once

#include <windows.h>

namespace lzelvo_setup {
namespace internal {

// Owns one handle (null or INVALID_HANDLE_VALUE: none) and closes it when it
// goes.
class WinHandle {
 public:
  explicit WinHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~WinHandle() {
    if (valid()) CloseHandle(handle_);
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Where a function that opens a handle stores it; the object holds none yet.
  HANDLE* put() { return &handle_; }

 private:
  HANDLE handle_;
};

}  // namespace internal
}  // namespace lzelvo_setup
