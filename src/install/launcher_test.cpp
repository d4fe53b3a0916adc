// The launcher's settings file and the agent's show command.
#include "install/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

TEST(LauncherTest, SettingsFileIsWrittenExactlyAndTruncated) {
  ScopedTestEnv env;
  const std::string path = GetLauncherDataDir() + "/settings.json";
  // Old content longer than the settings proves the trunc flag: without it, trailing 'x' bytes
  // would remain after the new text.
  WriteFile(path, std::string(500, 'x'));
  EXPECT_TRUE(WriteLauncherSettings());
  EXPECT_EQ(ReadFile(path), R"({"client_gui":"true", "autostart":"1", "autostart_minimized":"0"})");
}

TEST(LauncherTest, SettingsFileIsNotWrittenWithoutItsFolder) {
  ScopedTestEnv env;
  // The test environment has no launcher data folder, and writing must fail rather than create it.
  EXPECT_FALSE(WriteLauncherSettings());
  EXPECT_FALSE(fs::exists(GetLauncherDataDir()));
}

// Only the third case has blanks in the folder, and only there is the agent path quoted; the send
// argument is quoted in every case, and the token field appears only when a token is given.
TEST(LauncherTest, ShowCommand) {
  struct {
    std::string folder, games;
    bool link, play;
    std::string token, expected;
  } cases[] = {
      {"/opt/zelvo", "/games/Amber", true, false, "",
       "/opt/zelvo/launcherzelvo_agent.exe send "
       "\"show=8619CA4D34D52;install_path=/games/Amber;create_link=1;auto_play=0\""},
      {"/opt/zelvo", "/games/Amber", false, true, "tok123",
       "/opt/zelvo/launcherzelvo_agent.exe send "
       "\"show=8619CA4D34D52;install_path=/games/"
       "Amber;create_link=0;auto_play=1;user_token=tok123\""},
      {"/home/u/Zelvo Vizo Zezori EN", "/home/u/My Games", true, true, "",
       "\"/home/u/Zelvo Vizo Zezori EN/launcherzelvo_agent.exe\" send "
       "\"show=8619CA4D34D52;install_path=/home/u/My Games;create_link=1;auto_play=1\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LauncherShowCommand(c.folder, c.games, c.link, c.play, c.token), c.expected);
  }
}

TEST(LauncherTest, ShowCommandKeepsOddFoldersInsideTheirArguments) {
  const std::string folder = "/srv/a b c";
  // The games folder holds double quotes, a blank and a trailing backslash, so splitting the line
  // again shows whether each stays inside one argument.
  const std::string games = "/g/\"quoted\" \\";
  const auto args = SplitCommandLine(LauncherShowCommand(folder, games, true, false, "t"));
  // Three arguments mean the blanks in the folder did not split the agent path.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], folder + "/launcherzelvo_agent.exe");
  EXPECT_EQ(args[1], "send");
  EXPECT_EQ(args[2],
            "show=8619CA4D34D52;install_path=" + games + ";create_link=1;auto_play=0;user_token=t");
}

}  // namespace
}  // namespace lzelvo_setup
