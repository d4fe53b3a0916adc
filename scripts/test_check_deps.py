"""Tests of check_deps.py's reading of CMake files (run by scripts/test.sh)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_deps  # noqa: E402


class NativeCalls(unittest.TestCase):
    def calls(self, text):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "CMakeLists.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return [(c.kind, c.name) for c in check_deps.native_calls(path, "CMakeLists.txt")]

    def test_windows_branches_are_skipped_and_their_else_kept(self):
        text = """
if(WIN32)
  find_library(UV_LIB NAMES uv_a uv REQUIRED)
  if(LZ_X)
    find_package(ZLIB REQUIRED)
  endif()
else()
  pkg_check_modules(UV REQUIRED IMPORTED_TARGET libuv>=1.40 # a comment (with parentheses)
                    zlib)
endif()
if(NOT WIN32)
  find_path(EASY_DIR easylogging++.h REQUIRED)
else()
  find_program(W wine)
endif()
if(NOT LZ_BUILD_TESTS OR WIN32)
  find_program(P "python3" PATHS /usr/bin NO_DEFAULT_PATH)
endif()
"""
        self.assertEqual(self.calls(text), [
            ("pkg_check_modules", "libuv"), ("pkg_check_modules", "zlib"),
            ("find_path", "easylogging++.h"), ("find_program", "python3")])

    def test_names_lists_and_find_module_files(self):
        calls = self.calls("find_library(L NAMES fltk fltk13 REQUIRED)\nfind_package(X11 REQUIRED)\n"
                           "find_package(Threads REQUIRED)\nfind_package(nlohmann_json 3.2 REQUIRED)\n")
        self.assertEqual(calls, [("find_library", "fltk fltk13"),
                                 ("find_package", "X11"), ("find_package", "X11"),
                                 ("find_package", "nlohmann_json")])


if __name__ == "__main__":
    unittest.main()
