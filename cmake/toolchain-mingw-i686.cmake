# Cross build for 32-bit Windows with Debian's MinGW-w64 (i686, "posix" thread
# model) against the static libraries that scripts/windows/build_deps.sh
# builds. Use:
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DLZ_BUILD_BENCH=OFF
# The library prefix is LZ_MINGW_PREFIX (cache variable or environment), by
# default the newest complete prefix of build_deps.sh's cache.
# toolchain-mingw-x86_64.cmake sets LZ_MINGW_ARCH to x86_64 and includes this
# file (64-bit test programs for a Wine that runs only 64-bit code).
if(NOT LZ_MINGW_ARCH)
  set(LZ_MINGW_ARCH i686)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${LZ_MINGW_ARCH})

set(_lz_host ${LZ_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_lz_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_lz_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_lz_host}-windres)
set(CMAKE_AR ${_lz_host}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_lz_host}-ranlib CACHE FILEPATH "")

if(NOT LZ_MINGW_PREFIX)
  if(DEFINED ENV{LZ_MINGW_PREFIX})
    set(LZ_MINGW_PREFIX $ENV{LZ_MINGW_PREFIX})
  else()
    set(LZ_MINGW_PREFIX /var/cache/lzelvo-mingw/current-${LZ_MINGW_ARCH}/prefix)
  endif()
endif()
get_filename_component(LZ_MINGW_PREFIX "${LZ_MINGW_PREFIX}" REALPATH)
set(LZ_MINGW_PREFIX "${LZ_MINGW_PREFIX}" CACHE PATH "Prefix of the static Windows libraries")
# try_compile projects get the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LZ_MINGW_PREFIX LZ_MINGW_ARCH)

set(CMAKE_FIND_ROOT_PATH ${LZ_MINGW_PREFIX} /usr/${_lz_host})
set(CMAKE_PREFIX_PATH ${LZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only static archives exist in the prefix; never pick an import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ENV{PKG_CONFIG_LIBDIR} ${LZ_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every library is linked statically: their headers must not ask for DLL
# imports. -ffunction-sections only (-fdata-sections makes this GCC's
# executables megabytes larger); the linker drops unused functions.
# WIN32: the toolkit's headers test it, and a strict -std=c++17 does not
# define it. The prelude gives every file the same <windows.h> (see there).
set(_lz_defs "-DWIN32 -DCURL_STATICLIB -DLIBARCHIVE_STATIC -DLZMA_API_STATIC")
set(CMAKE_C_FLAGS_INIT "-ffunction-sections ${_lz_defs}")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections ${_lz_defs} -include ${CMAKE_CURRENT_LIST_DIR}/mingw-prelude.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
# The setup is the file a player downloads first: the program's own code is
# optimised for size (about half the code of -O3; the heavy work, hashing,
# TLS and decompression, runs in the system and in the libraries). A cache
# entry, as CMake would append -O3 to an _INIT value.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of Release builds")

# Tests and tools run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine_run.sh)
# Test discovery runs the test programs; under Wine that waits until ctest
# runs them, never at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

