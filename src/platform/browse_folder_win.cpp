// Windows BrowseForFolder: the shell's folder dialog (SHBrowseForFolderW).
// Kept in lz_platform_gui beside the POSIX chooser.

#include <windows.h>
// Before the other system headers, which need its definitions.

#include <ole2.h>
#include <shlobj.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include <stdexcept>

#include "base/build_constants.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace lzelvo_setup {

namespace {

// Runs on the GUI thread inside SHBrowseForFolderW. `data` is the initial
// folder (UTF-16, NUL-terminated) or 0.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM param, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    if (data != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  } else if (message == BFFM_SELCHANGED) {
    // OK only for items that are file-system folders (not "Network", say).
    wchar_t path[MAX_PATH] = {0};
    const BOOL is_folder = param != 0 &&
                           SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(param), path) &&
                           path[0] != 0;
    SendMessageW(dialog, BFFM_ENABLEOK, 0, is_folder);
  }
  return 0;
}

}  // namespace

std::string BrowseForFolder(const std::string& initial) {
  OleInitialize(nullptr);  // left initialised for the GUI thread
  std::wstring title, start;
  try {
    title = Utf8ToWide(kProductName);
    start = Utf8ToWide(initial);
  } catch (const std::range_error&) {
    start.clear();  // an unreadable initial folder: the dialog opens at its default
  }

  BROWSEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.hwndOwner = GetForegroundWindow();
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = BrowseCallback;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());

  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (item == nullptr) return "";
  wchar_t path[MAX_PATH] = {0};
  const bool ok = SHGetPathFromIDListW(item, path) && path[0] != 0;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
    allocator->Free(item);
    allocator->Release();
  }
  if (!ok) return "";
  try {
    return WideToUtf8(path);
  } catch (const std::range_error&) {
    return "";
  }
}

}  // namespace lzelvo_setup
