#include "telemetry/logging.h"

// GCC 12 reports a false "may be used uninitialized" inside <regex> once the
// sanitizers change its inlining (GCC bug 105562).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "support/test_env.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log file of each mode, in the platform's path form.
std::string InstallLog() {
  const std::string sep(1, kPathSeparator);
  return GetLocalAppDataDir() + sep + "zelvo" + sep + "launcher_en" + sep + "setup_log.txt";
}
std::string UninstallerLog() {
  // The temporary folder keeps its own trailing separator before the joined
  // one: on Windows C:\Temp\ gives C:\Temp\\zelvo_uninstall\log.txt.
  const std::string sep(1, kPathSeparator);
  return GetTempDir() + sep + "zelvo_uninstall" + sep + "log.txt";
}

TEST(LogFilePathTest, InstallModeUsesTheLauncherDataFolder) {
  test_support::ScopedTestEnv env;
  EXPECT_EQ(LogFilePath(false), InstallLog());
}

TEST(LogFilePathTest, UninstallerModeUsesTheTemporaryFolder) {
  test_support::ScopedTestEnv env;
  EXPECT_EQ(LogFilePath(true), UninstallerLog());
  EXPECT_EQ(GetTempDir().back(), kPathSeparator);
  EXPECT_NE(LogFilePath(true).find(std::string(2, kPathSeparator) + "zelvo_uninstall"),
            std::string::npos);
}

// A "zelvo_uninstall" planted in the shared temporary folder as a link is
// not followed: the log goes to a new folder of its own, and the link's
// target gets nothing.
TEST(LogFilePathTest, UninstallerLogIsNeverWrittenThroughAPlantedLink) {
  test_support::ScopedTestEnv env;
  const std::string victim = env.root() + "/victim";
  test_support::WriteFile(victim + "/log.txt", "owned by someone else\n");
  std::filesystem::create_directory_symlink(victim, GetTempDir() + "zelvo_uninstall");

  const std::string log = LogFilePath(true);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.rfind(GetTempDir() + kPathSeparator + "zelvo_uninstall_", 0), 0u) << log;
  ConfigureLogging(log);
  WriteLogLine(LogLevel::kInfo, "Uninstaller", "private line");
  EXPECT_NE(test_support::ReadFile(log).find("private line"), std::string::npos);
  EXPECT_EQ(test_support::ReadFile(victim + "/log.txt"), "owned by someone else\n");
  ConfigureLogging(env.root() + "/after.txt");
}

// Each mode's file is created with its missing folders and receives the lines.
TEST(SetUpLoggingTest, CreatesTheModesFileAndRunsTheCrashHook) {
  for (const bool uninstaller : {false, true}) {
    SCOPED_TRACE(uninstaller ? "uninstaller" : "install");
    test_support::ScopedTestEnv env;
    const std::string expected_file = uninstaller ? UninstallerLog() : InstallLog();
    bool hook_ran = false;
    SetUpLogging(uninstaller, [&] { hook_ran = true; });
    EXPECT_TRUE(hook_ran);
    WriteLogLine(LogLevel::kInfo, "Main", "Init: 3.0.2");
    EXPECT_NE(test_support::ReadFile(expected_file).find("INFO [Main] Init: 3.0.2\n"),
              std::string::npos);
  }
}

// A profile folder named outside ASCII: the log lands under exactly that
// name, with its missing folders, and nothing else appears beside it.
TEST(SetUpLoggingTest, LogFileKeepsAProfileNameOutsideAscii) {
  test_support::ScopedTestEnv env;
  const std::string profile = JoinPath(env.root(), "Иван Петров");
  const std::string file =
      JoinPath(JoinPath(JoinPath(profile, "AppData"), "Игры"), "setup_log.txt");
  ConfigureLogging(file);
  WriteLogLine(LogLevel::kInfo, "Main", "Init: Иван");

  std::ifstream in(FileSystemPath(file));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("INFO [Main] Init: Иван\n"), std::string::npos) << text;
  std::vector<std::string> names;
  WalkDirectory(env.root(), [&names](const std::string&, const DirectoryEntry& e) {
    if (e.kind != DirectoryEntry::Kind::kFile) names.push_back(e.name);
  });
  EXPECT_NE(std::find(names.begin(), names.end(), "Иван Петров"), names.end());
  // No folder under a name read in another character set.
  for (const std::string& name : names) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_TRUE(ascii || name == "Иван Петров" || name == "Игры") << name;
  }
}

// A log file that cannot be made costs the file, not the run: lines are
// still accepted and breadcrumbs still kept.
TEST(SetUpLoggingTest, UnwritableLogFileIsNoFailure) {
  test_support::ScopedTestEnv env;
  const std::string blocker = env.root() + "/not_a_folder";
  test_support::WriteFile(blocker, "a file where the folder should be");
  ConfigureLogging(blocker + "/below/log.txt");
  Sentry client("http://127.0.0.1:9/unused", "user");
  WriteLogLine(LogLevel::kError, "Main", "still running");
  client.breadcrumb_writer("Main") << "still recording";
  EXPECT_EQ(client.breadcrumbs_snapshot().size(), 1u);
  EXPECT_EQ(test_support::ReadFile(blocker), "a file where the folder should be");
}

TEST(LogLineTest, FormatIsTimeLevelCategoryAndText) {
  test_support::ScopedTestEnv env;
  const std::string file = env.root() + "/log.txt";
  test_support::WriteFile(file, "earlier run\n");
  ConfigureLogging(file);
  WriteLogLine(LogLevel::kInfo, "Process", "Kill: launcherzelvo.exe");
  WriteLogLine(LogLevel::kError, "Wizard", "Install error: no space");

  const std::vector<std::string> lines = Lines(test_support::ReadFile(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier run");  // appended, never truncated
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d INFO \[Process\] Kill: launcherzelvo\.exe)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(R"(\d\d:\d\d:\d\d ERROR \[Wizard\] Install error: no space)")))
      << lines[2];
}

TEST(LogLineTest, ConcurrentWritersNeverInterleaveWithinALine) {
  test_support::ScopedTestEnv env;
  const std::string file = env.root() + "/log.txt";
  ConfigureLogging(file);
  Sentry client("http://127.0.0.1:9/unused", "user");

  constexpr int kThreads = 8;
  constexpr int kLinesEach = 150;
  // Long lines, so that a write split by another thread would show.
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        if (t % 2 == 0) {
          client.breadcrumb_writer("T" + std::to_string(t)) << "line " << i << " " << payload;
        } else {
          WriteLogLine(LogLevel::kError, "T" + std::to_string(t),
                       "line " + std::to_string(i) + " " + payload);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::regex whole(R"(\d\d:\d\d:\d\d (INFO|ERROR) \[T(\d)\] line (\d+) x{300})");
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLinesEach, false));
  const std::vector<std::string> lines = Lines(test_support::ReadFile(file));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
    seen[std::stoi(m[2])][std::stoi(m[3])] = true;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) EXPECT_TRUE(seen[t][i]) << t << "/" << i;
  }
}

}  // namespace
}  // namespace lzelvo_setup
