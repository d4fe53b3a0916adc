// The mode test and the temporary-copy test of the uninstaller's restart.
#include "app/startup.h"

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

TEST(IsUninstaller, CaseSensitiveSubstringOfTheFileName) {
  const struct {
    const char* name;
    bool uninstaller;
  } cases[] = {
      {"uninstall.exe", true},
      {"my_uninstall.exe.bak", true},
      {"Uninstall.exe", false},
      {"game-center_setup.exe", false},
      {"game-center_setup_123_abc.exe", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(internal::IsUninstallerName(c.name), c.uninstaller) << c.name;
}

TEST(RestartAsUninstaller, TempFolderComparedInAnyLetterCase) {
  EXPECT_TRUE(internal::RunsFromTempDir(
      "C:\\USERS\\U\\APPDATA\\LOCAL\\TEMP\\launcherzelvo_setup_ab12cd\\uninstall.exe",
      "C:\\Users\\U\\AppData\\Local\\Temp\\"));
  EXPECT_TRUE(internal::RunsFromTempDir("/tmp/launcherzelvo_setup_x/uninstall.exe", "/tmp/"));
  EXPECT_FALSE(internal::RunsFromTempDir("C:\\Program Files\\Zelvo\\uninstall.exe",
                                         "C:\\Users\\U\\AppData\\Local\\Temp\\"));
}

// Only the uninstaller's own temporary copy is ever removed when it ends:
// the installed uninstaller, a file of another name or a folder of another
// kind or place stays.
TEST(RestartAsUninstaller, OnlyTheTemporaryCopyIsRemovedAtTheEnd) {
  const std::string win_temp = "C:\\Users\\U\\AppData\\Local\\Temp\\";
  const struct {
    const char* program;
    const std::string temp;
    const char* folder;
  } cases[] = {
      {"/tmp/launcherzelvo_setup_Ab12Cd/uninstall.exe", "/tmp/", "/tmp/launcherzelvo_setup_Ab12Cd"},
      {"/tmp/launcherzelvo_setup_Ab12Cd/uninstall.exe", "/tmp", "/tmp/launcherzelvo_setup_Ab12Cd"},
      {"C:\\USERS\\U\\APPDATA\\LOCAL\\TEMP\\launcherzelvo_setup_ab12cd\\uninstall.exe", win_temp,
       "C:\\USERS\\U\\APPDATA\\LOCAL\\TEMP\\launcherzelvo_setup_ab12cd"},
      // The temporary folder's trailing separator and the join give two.
      {"C:\\Users\\U\\AppData\\Local\\Temp\\\\launcherzelvo_setup_ab12cd\\uninstall.exe", win_temp,
       "C:\\Users\\U\\AppData\\Local\\Temp\\\\launcherzelvo_setup_ab12cd"},
      {"/opt/Zelvo Vizo Zezori EN/uninstall.exe", "/tmp/", ""},
      {"/tmp/launcherzelvo_setup_Ab12Cd/game-center_setup.exe", "/tmp/", ""},
      {"/tmp/launcherzelvo_setup_Ab12Cd/my_uninstall.exe", "/tmp/", ""},
      {"/tmp/launcherzelvo_setup_Ab12Cd/sub/uninstall.exe", "/tmp/", ""},
      {"/tmp/launcherzelvo_setup_/uninstall.exe", "/tmp/", ""},
      {"/tmp/other_Ab12Cd_xxxxxxxxxxxxxx/uninstall.exe", "/tmp/", ""},
      {"/tmp/x/launcherzelvo_setup_Ab12Cd/uninstall.exe", "/tmp/", ""},
      {"/home/u/tmp/launcherzelvo_setup_Ab12Cd/uninstall.exe", "/tmp/", ""},
      {"/tmp/launcherzelvo_setup_Ab12Cd/uninstall.exe", "", ""},
      {"uninstall.exe", "/tmp/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(internal::TemporaryCopyFolder(c.program, c.temp), c.folder) << c.program;
}

}  // namespace
}  // namespace lzelvo_setup
