// Fatal signals in a child process: the handler writes a dump and runs the
// report callback before the process dies of the signal.
#include "platform/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

// Path of the file the report callback writes; set before fork so the child inherits it.
std::string g_marker;

// Writes the reported path, empty or not, to the marker file, so the parent can read it after the
// child has died.
void RecordDumpPath(const char* path) { test_support::WriteFile(g_marker, path); }

struct CrashCase {
  const char* name;
  int signal;
  void (*crash)();
};

// A segmentation fault as the kernel delivers it (a real null store would be
// stopped earlier by the undefined-behaviour sanitizer).
void NullWrite() { raise(SIGSEGV); }
void Abort() { std::abort(); }

// Each case forks a child that installs the handler and crashes; _exit(0) is reached only if the
// crash failed to kill it, which the WIFSIGNALED check then catches.
TEST(CrashHandler, FatalSignalWritesDumpAndReportsIt) {
  const CrashCase cases[] = {
      {"segv", SIGSEGV, NullWrite},
      {"abort", SIGABRT, Abort},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTestEnv env;
    const std::string dump_dir = env.data_home() + "/zelvo/launcher_en";
    g_marker = env.root() + "/reported";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      InstallCrashDumpHandler(dump_dir, RecordDumpPath);
      c.crash();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::string reported = test_support::ReadFile(g_marker);
    ASSERT_FALSE(reported.empty()) << "report callback did not run";
    EXPECT_EQ(std::filesystem::path(reported).parent_path().string(), dump_dir);
    EXPECT_EQ(std::filesystem::path(reported).extension().string(), ".dmp");
    // The file name must be the 32 hex digits that RandomHexName produces.
    EXPECT_EQ(std::filesystem::path(reported).stem().string().size(), 32u);
    const std::string dump = test_support::ReadFile(reported);
    EXPECT_NE(dump.find("Signal: " + std::to_string(c.signal)), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace:"), std::string::npos);
    EXPECT_NE(dump.find("Modules:"), std::string::npos);
    // The module list copied from /proc/self/maps must name the test binary itself.
    EXPECT_NE(dump.find("crash_tests"), std::string::npos) << "own module missing from the dump";
  }
}

// A regular file where a folder is needed makes both the folder creation and the open fail; the
// callback must still run, with an empty path.
TEST(CrashHandler, DumpFolderThatCannotBeCreatedReportsEmptyPath) {
  test_support::ScopedTestEnv env;
  test_support::WriteFile(env.root() + "/file", "x");
  g_marker = env.root() + "/reported";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The folder lies below a regular file, so it can never be created.
    InstallCrashDumpHandler(env.root() + "/file/below", RecordDumpPath);
    NullWrite();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(test_support::PathExists(g_marker));
  EXPECT_EQ(test_support::ReadFile(g_marker), "");
}

}  // namespace
}  // namespace lzelvo_setup
