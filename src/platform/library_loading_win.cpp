// Windows backend of library_loading.h.
#include "platform/library_loading.h"

#include <windows.h>
// Before the other system headers, which need its definitions.

#include <string>

namespace lzelvo_setup {

bool RestrictLibrarySearch() {
  // Resolved at run time: the import itself would stop the program from
  // starting on a Windows 7 without the loader update.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto set_default =
      kernel32 == nullptr
          ? nullptr
          : reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  SetDllDirectoryW(L"");
  return set_default != nullptr && set_default(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

void* LoadSystemLibrary(const char* name) {
  wchar_t folder[MAX_PATH + 1] = {0};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH || name == nullptr) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  for (const char* c = name; *c != '\0'; ++c) {
    // System library names are ASCII; anything else is not one of them.
    if (static_cast<unsigned char>(*c) >= 0x80 || *c == '\\' || *c == '/') return nullptr;
    path += static_cast<wchar_t>(*c);
  }
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace lzelvo_setup
