# The 64-bit form of toolchain-mingw-i686.cmake, for the test programs only:
# Wine runs 32-bit Windows code only where the kernel runs 32-bit code, and the
# platform tests are the same sources either way.
set(LZ_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)
