// The start page's size text and folder choice, and the status line.
#include <gtest/gtest.h>

#include <string>

#include "gui/texts.h"
#include "gui/wizard_internal.h"
#include "platform/folders.h"

namespace lzelvo_setup {
namespace gui {
namespace {

// Below 1024 MB the size is shown in megabytes. From 1024 it is shown in gigabytes with up to two
// decimals and no trailing zeros: 3000 / 1024 = 2.93, 1024 gives "1".
TEST(GameSizeText, MegabytesBelowOneGigabyteGigabytesAbove) {
  const struct {
    long long megabytes;
    const char* text;
  } cases[] = {
      {750, "750 MB  |"}, {1023, "1023 MB  |"}, {1024, "1 GB  |"}, {3000, "2.93 GB  |"},
      {0, "0 MB  |"},
  };
  for (const auto& c : cases) EXPECT_EQ(GameSizeText(c.megabytes), c.text) << c.megabytes;
}

// The games folder gets "GamesZelvo" and the game id appended, without doubling the root
// separator.
TEST(ChosenFolder, GameFolderGetsGamesFolderAndGameId) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(ChosenFolder(s + "games", true), s + "games" + s + "GamesZelvo" + s + "Amber_VALE_EN");
  EXPECT_EQ(ChosenFolder(s, true), s + "GamesZelvo" + s + "Amber_VALE_EN");
}

// The product name is added once: a trailing separator is not doubled, and a path that already
// holds the name anywhere is kept as it is.
TEST(ChosenFolder, LauncherFolderGetsProductNameUnlessItHasIt) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(ChosenFolder(s + "apps", false), s + "apps" + s + "Zelvo Vizo Zezori EN");
  EXPECT_EQ(ChosenFolder(s + "apps" + s, false), s + "apps" + s + "Zelvo Vizo Zezori EN");
  const std::string has = s + "x" + s + "Zelvo Vizo Zezori EN" + s + "sub";
  EXPECT_EQ(ChosenFolder(has, false), has);
}

// The text depends on the global g_installing, which the test sets itself.
TEST(SetStatusText, PercentWhileInstallingCancelTextAfterwards) {
  g_installing = true;
  SetStatusText(TextTable::Get(TextInstall), 42);
  EXPECT_EQ(g_statusText, "Preparing to install (42 %)");
  g_installing = false;
  SetStatusText(TextTable::Get(TextInstall), 42);
  EXPECT_EQ(g_statusText, TextTable::Get(TextCancelInstallation));
}

}  // namespace
}  // namespace gui
}  // namespace lzelvo_setup
