/* Read first by every file of the Windows build (toolchain-mingw-i686.cmake).
 * <windows.h> is brought in here, before anything else, so that its macros
 * are the same in every file; the toolkit's headers include it anyway. Only
 * GetFreeSpace is taken back: winbase.h defines GetFreeSpace(w) as a constant
 * of 16-bit Windows, which would silently replace calls of the program's own
 * GetFreeSpace in files that include it after platform/folders.h. */
#ifndef LZ_MINGW_PRELUDE_H
#define LZ_MINGW_PRELUDE_H
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#undef GetFreeSpace
#endif
