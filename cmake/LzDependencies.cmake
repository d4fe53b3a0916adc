# Third-party libraries. On Linux they are Debian's packages; the Windows
# build finds the same libraries built by scripts/windows/build_deps.sh under
# its prefix (cmake/toolchain-mingw-i686.cmake).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(LZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

find_package(CURL REQUIRED)
# OpenSSL's libcrypto: SHA-256 and RSA signing of the POSIX build. Windows
# uses the system's CNG and curl's Schannel backend instead.
if(NOT WIN32)
  find_package(OpenSSL REQUIRED)
endif()
find_package(nlohmann_json REQUIRED)
# The native build's libraries that Debian 12 lacks or has only in a slower
# version, built from Debian's source by scripts/build_native_deps.sh (which
# scripts/deps.sh runs) into one prefix.
if(NOT WIN32)
  set(LZ_NATIVE_PREFIX /var/cache/lzelvo-native/current/prefix
      CACHE PATH "Prefix of the native build's own libraries (scripts/build_native_deps.sh prints it)")
endif()

# liblzma: the 7z reader's codec (src/archive) and the window's pictures, kept
# as LZMA streams (src/gui/images.cpp). The Windows build's liblzma.pc
# carries the static-library define. The native build links 5.8 whole: its
# functions then stand in for those of Debian's liblzma in Debian's
# libarchive too, so that a stream is never begun by one version and read on
# by the other.
add_library(lz_lzma INTERFACE)
if(WIN32)
  pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
  target_link_libraries(lz_lzma INTERFACE PkgConfig::LIBLZMA)
else()
  find_package(liblzma 5.8 CONFIG REQUIRED PATHS ${LZ_NATIVE_PREFIX} NO_DEFAULT_PATH)
  target_link_libraries(lz_lzma INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,liblzma::liblzma>")
endif()

# curlpp
if(NOT TARGET lz_curlpp)
  add_library(lz_curlpp INTERFACE)
  if(WIN32)
    find_library(CURLPP_LIB NAMES curlpp REQUIRED)
    target_link_libraries(lz_curlpp INTERFACE ${CURLPP_LIB} CURL::libcurl)
    target_compile_definitions(lz_curlpp INTERFACE CURL_STATICLIB)
  else()
    # Debian's curlpp.pc gives a relative include folder, which CMake
    # rejects; the header and the library are found directly instead.
    find_path(CURLPP_INCLUDE_DIR curlpp/Easy.hpp REQUIRED)
    find_library(CURLPP_LIB NAMES curlpp REQUIRED)
    target_include_directories(lz_curlpp SYSTEM INTERFACE ${CURLPP_INCLUDE_DIR})
    target_link_libraries(lz_curlpp INTERFACE ${CURLPP_LIB} CURL::libcurl)
  endif()
endif()

# libuv
if(WIN32)
  find_library(UV_LIB NAMES uv_a uv REQUIRED)
  add_library(lz_uv INTERFACE)
  target_link_libraries(lz_uv INTERFACE ${UV_LIB} ws2_32 iphlpapi userenv dbghelp ole32 shell32)
else()
  pkg_check_modules(UV REQUIRED IMPORTED_TARGET libuv)
  add_library(lz_uv INTERFACE)
  target_link_libraries(lz_uv INTERFACE PkgConfig::UV)
endif()

# moodycamel::ConcurrentQueue (header only)
find_path(CONCURRENTQUEUE_DIR concurrentqueue/blockingconcurrentqueue.h REQUIRED)
add_library(lz_concurrentqueue INTERFACE)
target_include_directories(lz_concurrentqueue SYSTEM INTERFACE ${CONCURRENTQUEUE_DIR})

# easylogging++: Debian ships the single source file beside the header. It is
# compiled once, without our warning flags, with thread safety on.
find_path(EASYLOGGING_DIR easylogging++.h REQUIRED)
add_library(lz_easylogging STATIC ${EASYLOGGING_DIR}/easylogging++.cc)
target_include_directories(lz_easylogging SYSTEM PUBLIC ${EASYLOGGING_DIR})
target_compile_definitions(lz_easylogging PUBLIC ELPP_THREAD_SAFE ELPP_NO_DEFAULT_LOG_FILE
                                                 ELPP_DISABLE_DEFAULT_CRASH_HANDLING)
target_link_libraries(lz_easylogging PUBLIC Threads::Threads)
if(LZ_SANITIZE)
  target_compile_options(lz_easylogging PRIVATE -fsanitize=address,undefined)
endif()
if(LZ_TSAN)
  target_compile_options(lz_easylogging PRIVATE -fsanitize=thread)
endif()

# FLTK 1.4, the toolkit of the window and of the platform's dialogs, through
# the CMake package it installs (its targets name the system libraries it was
# built against). Debian 12 has only 1.3: the native build takes the one
# under LZ_NATIVE_PREFIX, the Windows build the one under the toolchain's
# prefix (scripts/windows/build_deps.sh).
if(LZ_BUILD_GUI)
  if(WIN32)
    find_package(FLTK 1.4 CONFIG REQUIRED)
  else()
    find_package(FLTK 1.4 CONFIG REQUIRED PATHS ${LZ_NATIVE_PREFIX} NO_DEFAULT_PATH)
  endif()
  # The toolkit's target also names the system's include folder, which as a
  # system folder of its own would come before the C++ library's headers.
  get_target_property(_fltk_includes fltk::fltk INTERFACE_INCLUDE_DIRECTORIES)
  list(REMOVE_ITEM _fltk_includes /usr/include)
  set_target_properties(fltk::fltk PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_fltk_includes}")
  add_library(lz_fltk INTERFACE)
  target_link_libraries(lz_fltk INTERFACE fltk::images fltk::fltk)
  if(NOT WIN32)
    # What the platform layer calls beside the toolkit: the X Shape extension
    # and fontconfig.
    find_package(X11 REQUIRED)
    pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    target_link_libraries(lz_fltk INTERFACE ${X11_LIBRARIES} ${X11_Xext_LIB} PkgConfig::FONTCONFIG)
  endif()
endif()
