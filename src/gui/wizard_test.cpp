// The start page's size text and folder choice, and the status line.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "base/error.h"
#include "flows/repair_sequence.h"
#include "gui/wizard_internal.h"
#include "net/downloader.h"
#include "platform/folders.h"
#include "support/test_env.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {
namespace {

// Each case overwrites the same file; a case marked -1 must throw kInvalidDescriptor naming
// "size_install". Sizes above 134217728, a quoted number, a missing key and non-JSON text are all
// refused, while 2.93e3 is taken as 2930.
TEST(ParseGameSize, NumberInRangeElseInvalidMetadata) {
  lzelvo_setup::test_support::ScopedTestEnv env;
  const std::string file = env.root() + "/meta.json";
  const struct {
    const char* content;
    long long megabytes;  // -1: code 3 expected
  } cases[] = {
      {R"({"size_install": 1234})", 1234},
      {R"({"size_install": 2.93e3})", 2930},
      {R"({"size_install": 134217728})", 134217728},  // 128 TiB, the largest size taken
      {R"({"size_install": 134217729})", -1},
      {R"({"size_install": 9223372036854775807})", -1},
      {R"({"size_install": 1e30})", -1},
      {R"({"size_install": -1e300})", -1},
      {R"({"size_install": 18446744073709551615})", -1},
      {R"({"size_install": "7"})", -1},
      {R"({"size": 7})", -1},
      {"<html>404</html>", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is parsed.
    std::ofstream(file, std::ios::trunc) << c.content;
    if (c.megabytes >= 0) {
      EXPECT_EQ(ParseGameSize(file), c.megabytes);
      continue;
    }
    // A missing throw fails through ADD_FAILURE; an exception of another type escapes and fails
    // the test.
    try {
      ParseGameSize(file);
      ADD_FAILURE() << "no error";
    } catch (const error::exception& e) {
      EXPECT_EQ(e.code, error::kInvalidDescriptor);
      EXPECT_STREQ(e.what(), "size_install");
    }
  }
}

// The start page's check: the game fits when its megabytes are at most the
// drive's whole free megabytes; an unknown free space (0) refuses nothing.
TEST(GameSpaceLine, FitsOrSaysWhyWithBothFigures) {
  // 38093 MB free shows as 37.2 GB (38093 / 1024) and 1536 MB as 1.5 GB; free_bytes 0 gives only
  // the needed figure and accepts.
  constexpr std::uint64_t kMB = 1024 * 1024;
  const struct {
    long long megabytes;
    std::uint64_t free_bytes;
    bool fits;
    const char* text;
  } cases[] = {
      {1536, 38093 * kMB, true, "Needs 1.5 GB \xC2\xB7 37.2 GB free"},
      {1536, 1536 * kMB, true, "Needs 1.5 GB \xC2\xB7 1.5 GB free"},
      // One byte short of the last megabyte: the free megabytes round down.
      {1536, 1536 * kMB - 1, false, "Not enough space: needs 1.5 GB, 1.5 GB free"},
      {1536, 300 * kMB, false, "Not enough space: needs 1.5 GB, 300 MB free"},
      {750, 1, false, "Not enough space: needs 750 MB, 1 B free"},
      {1536, 0, true, "Needs 1.5 GB"},
      {0, 5 * kMB, true, "Needs 0 B \xC2\xB7 5 MB free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SpaceLine line = GameSpaceLine(c.megabytes, c.free_bytes);
    EXPECT_EQ(line.fits, c.fits);
    EXPECT_EQ(line.text, c.text);
  }
  // The localized text is checked, then kBuildLanguage is restored so later tests see the build's
  // language.
  internal::SetBuildLanguageForTesting("RU");
  EXPECT_EQ(GameSpaceLine(1536, 300 * kMB).text,
            "Недостаточно места: нужно 1.5 ГБ, свободно 300 МБ");
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

TEST(RemovalText, FolderAndSizeOrNothingInstalled) {
  // 26 × 1024 × 1024 bytes is shown as 26 MB, 1536 bytes as 1.5 KB.
  EXPECT_EQ(RemovalText("/opt/Zelvo Vizo Zezori EN", 26 * 1024 * 1024),
            "The Vizo Zezori and its folder /opt/Zelvo Vizo Zezori EN (26 MB) will be removed.");
  // The folder on a line of its own: no blank starts or ends a line.
  EXPECT_EQ(RemovalText("\n/opt/x\n", 1536),
            "The Vizo Zezori and its folder\n/opt/x\n(1.5 KB) will be removed.");
  EXPECT_EQ(RemovalText("", 0), TextTable::Get(TextNothingInstalled));
}

// A separator is added only when the pick lacks one at its end, so a root pick gets no doubled
// separator.
TEST(ChosenFolder, GameFolderGetsGamesFolderAndGameId) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(ChosenFolder(s + "games", true), s + "games" + s + "GamesZelvo" + s + "Amber_VALE_EN");
  EXPECT_EQ(ChosenFolder(s, true), s + "GamesZelvo" + s + "Amber_VALE_EN");
}

// The product name anywhere in the pick, even followed by a subfolder, leaves the path unchanged.
TEST(ChosenFolder, LauncherFolderGetsProductNameUnlessItHasIt) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(ChosenFolder(s + "apps", false), s + "apps" + s + "Zelvo Vizo Zezori EN");
  EXPECT_EQ(ChosenFolder(s + "apps" + s, false), s + "apps" + s + "Zelvo Vizo Zezori EN");
  const std::string has = s + "x" + s + "Zelvo Vizo Zezori EN" + s + "sub";
  EXPECT_EQ(ChosenFolder(has, false), has);
}

// The test writes the shared flow globals and leaves g_installing false.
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

namespace lzelvo_setup {
namespace gui {
namespace {

// Only a cancel with nothing repaired gives the notice; failed and cancelled runs with repairs
// still show both counts. In RU the thousands separator is a no-break space.
TEST(RepairResultText, SaysWhatWasCheckedAndRepaired) {
  const struct {
    RepairOutcome outcome;
    std::size_t checked, repaired;
    const char* text;
  } cases[] = {
      {RepairOutcome::kIntact, 1204, 0, "1,204 files checked, all intact"},
      {RepairOutcome::kRepaired, 1204, 3, "1,204 files checked, 3 repaired"},
      {RepairOutcome::kFailed, 1204, 2, "1,204 files checked, 2 repaired"},
      {RepairOutcome::kCancelled, 1204, 1, "1,204 files checked, 1 repaired"},
      {RepairOutcome::kCancelled, 0, 0, "The latest version is installed."},
  };
  // Set to EN because the expected texts are English.
  internal::SetBuildLanguageForTesting("EN");
  for (const auto& c : cases) {
    RepairResult result;
    result.outcome = c.outcome;
    result.checked = c.checked;
    result.repaired = c.repaired;
    EXPECT_EQ(RepairResultText(result), c.text);
  }
  internal::SetBuildLanguageForTesting("RU");
  RepairResult result;
  result.outcome = RepairOutcome::kRepaired;
  result.checked = 1204;
  result.repaired = 3;
  EXPECT_EQ(RepairResultText(result), "Проверено: 1\u00a0204, восстановлено: 3");
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

// "one two" (7 characters) fits width 9, while adding " three" would make 13, so the line breaks
// there; "abcdefghij" is cut every 4. The last case is 6 characters but 11 bytes, so it stays on
// one line.
TEST(WrapText, BreaksAtBlanksKeepsBreaksAndSplitsOverlongWords) {
  const struct {
    const char* text;
    size_t width;
    const char* wrapped;
  } cases[] = {
      {"short text", 20, "short text"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"keep\nthis break", 20, "keep\nthis break"},
      {"abcdefghij", 4, "abcd\nefgh\nij"},
      // Width counts characters, not bytes.
      {"\xd0\x9a\xd0\xbe\xd0\xb4 \xd0\xbe\xd1\x88", 6, "\xd0\x9a\xd0\xbe\xd0\xb4 \xd0\xbe\xd1\x88"},
  };
  // The input is appended to a failure's message to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.wrapped) << c.text;
}

}  // namespace
}  // namespace gui
}  // namespace lzelvo_setup
