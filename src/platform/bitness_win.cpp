/*
 * A 64-bit build answers 64 at once; a 32-bit build asks IsWow64Process, looked up at run time,
 * and any failed lookup or call gives 32.
 */
#include "platform/bitness.h"

#include <windows.h>

namespace lzelvo_setup {

int SystemBitness() {
  if (sizeof(void*) == 8) return 64;
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (kernel32 == nullptr) return 32;
  const auto is_wow64_process = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")));
  if (is_wow64_process == nullptr) return 32;
  BOOL wow64 = FALSE;
  if (!is_wow64_process(GetCurrentProcess(), &wow64)) return 32;
  return wow64 ? 64 : 32;
}

}  // namespace lzelvo_setup
