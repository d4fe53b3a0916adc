# Third-party libraries. On Linux they are Debian's packages; the Windows
# build finds the same libraries built by scripts/mingw/ under its prefix.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(LZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)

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
