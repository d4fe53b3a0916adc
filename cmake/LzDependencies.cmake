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
# zlib: the window's pictures are kept deflated (src/gui/images.cpp).
find_package(ZLIB REQUIRED)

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

# FLTK, the toolkit of the window and of the platform's dialogs. Debian's FLTK
# CMake package refers to files it does not ship, so the libraries are looked
# up directly, and the toolkit's own configuration script (fltk-config; the
# Windows toolchain file names the cross-built one) adds the system libraries
# it was built against.
if(LZ_BUILD_GUI)
  find_path(LZ_FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
  find_library(LZ_FLTK_LIB NAMES fltk REQUIRED)
  find_library(LZ_FLTK_IMAGES_LIB NAMES fltk_images REQUIRED)
  if(WIN32)
    # The cross-built toolkit: its PNG and JPEG copies, our zlib, and the
    # system libraries its configuration script names.
    find_library(LZ_FLTK_PNG_LIB NAMES fltk_png REQUIRED)
    find_library(LZ_FLTK_JPEG_LIB NAMES fltk_jpeg REQUIRED)
    # When the toolkit was built with its own zlib copy, its PNG code uses that.
    find_library(LZ_FLTK_Z_LIB NAMES fltk_z)
    if(NOT LZ_FLTK_Z_LIB)
      set(LZ_FLTK_Z_LIB "")
    endif()
    set(_fltk_system_libs ${LZ_FLTK_PNG_LIB} ${LZ_FLTK_JPEG_LIB} ${LZ_FLTK_Z_LIB} ZLIB::ZLIB ole32
        uuid comctl32 gdi32 user32 comdlg32 shell32 ws2_32)
  else()
    find_package(X11 REQUIRED)
    pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    set(_fltk_system_libs ${X11_LIBRARIES} ${X11_Xext_LIB} PkgConfig::FONTCONFIG)
  endif()
  find_program(LZ_FLTK_CONFIG fltk-config REQUIRED)
  execute_process(COMMAND ${LZ_FLTK_CONFIG} --cxxflags OUTPUT_VARIABLE _fltk_cflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${LZ_FLTK_CONFIG} --ldflags OUTPUT_VARIABLE _fltk_ldflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(_fltk_cflags UNIX_COMMAND "${_fltk_cflags}")
  separate_arguments(_fltk_ldflags UNIX_COMMAND "${_fltk_ldflags}")
  set(_fltk_includes ${LZ_FLTK_INCLUDE_DIR})
  foreach(f ${_fltk_cflags})
    if(f MATCHES "^-I(.*)")
      list(APPEND _fltk_includes ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _fltk_includes)
  add_library(lz_fltk INTERFACE)
  target_include_directories(lz_fltk SYSTEM INTERFACE ${_fltk_includes})
  target_link_libraries(lz_fltk INTERFACE ${LZ_FLTK_IMAGES_LIB} ${LZ_FLTK_LIB} ${_fltk_system_libs}
                                          ${_fltk_ldflags})
endif()
