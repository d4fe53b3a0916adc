# Helpers every module folder uses, so that warnings, sanitizers and test
# registration are the same everywhere.

# Flags for the project's own code only (third-party headers are SYSTEM).
add_library(lz_flags INTERFACE)
target_compile_options(lz_flags INTERFACE -Wall -Wextra -Werror)
if(LZ_SANITIZE)
  target_compile_options(lz_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                            -fno-sanitize-recover=undefined)
  target_link_options(lz_flags INTERFACE -fsanitize=address,undefined)
endif()
# The fuzz build (clang): our code carries libFuzzer's coverage hooks and the
# same sanitizers; fuzz/ links the targets with the fuzzer's own main.
if(LZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LZ_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  target_compile_options(lz_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                            -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lz_flags INTERFACE -fsanitize=address,undefined)
endif()
if(LZ_TSAN)
  # -Wno-tsan: GCC notes at every use of the lock-free queue
  # (concurrentqueue) that ThreadSanitizer does not model its memory fences.
  target_compile_options(lz_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(lz_flags INTERFACE -fsanitize=thread)
endif()

# lz_library(NAME SOURCES ... [DEPS ...])
# A static library of the project. Sources named *_win.cpp are kept only for
# Windows and *_posix.cpp only elsewhere, so a folder may list both.
# A library links only libraries that exist already: the folders are added
# from the bottom up (CMakeLists.txt), so linking a library of a folder added
# later, or a cycle, fails the configuration.
function(lz_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  foreach(dep ${A_DEPS})
    if(dep MATCHES "^lz_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${name} links ${dep}, which is not built yet: a library links only "
                          "libraries below it (docs/architecture.md)")
    endif()
  endforeach()
  set(srcs)
  foreach(s ${A_SOURCES})
    if(s MATCHES "_win\\.cpp$" AND NOT LZ_PLATFORM STREQUAL "win")
      continue()
    endif()
    if(s MATCHES "_posix\\.cpp$" AND NOT LZ_PLATFORM STREQUAL "posix")
      continue()
    endif()
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC lz_flags ${A_DEPS})
endfunction()

# lz_tests(NAME SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable whose tests ctest runs one by one. Its tests carry
# the executable's name as a label (ctest -L net_tests).
function(lz_tests name)
  if(NOT LZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE lz_flags lz_test_support ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${name} ${A_LABELS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()
