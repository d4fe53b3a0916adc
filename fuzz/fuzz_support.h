// Shared by the fuzz targets: a private scratch file for the parsers that
// read a file, and a quiet standard output (the log writes every line there).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// A folder made for this process (mkdtemp under TMPDIR, else in memory under
// /dev/shm when there is one, else /tmp), removed at exit. The name outlives
// the static destructors, as the removal runs after them.
inline const std::string& ScratchDir() {
  static const std::string* dir = [] {
    const char* env = std::getenv("TMPDIR");
    std::string base = env && *env ? env : "/tmp";
    std::error_code ec;
    if (!(env && *env) && std::filesystem::is_directory("/dev/shm", ec)) base = "/dev/shm";
    auto* pattern = new std::string(base + "/lz_fuzz_XXXXXX");
    if (mkdtemp(pattern->data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return pattern;
  }();
  return *dir;
}

// Writes `data` to one scratch file, replaced on every call, and returns its
// path.
inline std::string WriteScratchFile(const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/input";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

// Sends standard output to /dev/null; libFuzzer and the sanitizers report on
// standard error.
inline void SilenceStdout() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// Called from each target's LLVMFuzzerInitialize, which libFuzzer runs before
// it reads its flags: without an -artifact_prefix, crashing inputs would be
// written to the current folder (perhaps the source tree), so a new folder
// under TMPDIR (or /tmp) is named instead; it is removed at a clean exit when
// nothing was written to it. `quiet` silences standard output.
inline void Initialize(int* argc, char*** argv, bool quiet) {
  if (quiet) SilenceStdout();
  for (int i = 1; i < *argc; ++i) {
    if (std::string((*argv)[i]).rfind("-artifact_prefix=", 0) == 0) return;
  }
  const char* env = std::getenv("TMPDIR");
  static std::string folder = std::string(env && *env ? env : "/tmp") + "/lz_fuzz_artifacts.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  std::atexit([] { rmdir(folder.c_str()); });
  static std::string flag = "-artifact_prefix=" + folder + "/";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

// Stops the target when a property fails, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace fuzz
