// Whether the operating system is a 64-bit one, for error reports.
#pragma once

namespace lzelvo_setup {

// 64 or 32: the bit width of the operating system the program runs on.
// Windows: 64 when IsWow64Process (looked up in kernel32 at run time) says the
// process runs under WOW64 or the process itself is 64-bit; otherwise, and
// when the function is missing or fails, 32.
// POSIX: 64 when the process is 64-bit or the kernel's machine name (uname)
// names a 64-bit architecture; otherwise 32. Never fails.
int SystemBitness();

}  // namespace lzelvo_setup
