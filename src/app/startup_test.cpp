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

}  // namespace
}  // namespace lzelvo_setup
