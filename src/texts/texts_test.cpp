/*
 * Tests the text table of this English build. It covers choosing a language from a build code,
 * lookups by number, key and language, completeness of every row, and the placeholder fill
 * functions. Lookups in the other edition go through ScopedBuildLanguage, which sets the language
 * in its constructor and puts the build's language back in its destructor. Later tests therefore
 * see English again.
 */
#include "texts/texts.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/build_constants.h"

namespace lzelvo_setup {
namespace {

// Switches the lookups to another build language for one test.
class ScopedBuildLanguage {
 public:
  // Changes a process-wide setting, so it must not run while another thread looks texts up.
  explicit ScopedBuildLanguage(const char* code) { internal::SetBuildLanguageForTesting(code); }
  // Restores from kBuildLanguage rather than a fixed English, so it holds for whichever edition is
  // built.
  ~ScopedBuildLanguage() { internal::SetBuildLanguageForTesting(kBuildLanguage); }
};

// Holds only for the EN build; a RU build fails here.
TEST(TextTableTest, ThisBuildIsEnglish) {
  EXPECT_STREQ(kBuildLanguage, "EN");
  EXPECT_EQ(TextTable::CurrentLanguage(), English);
  EXPECT_EQ(TextTable::Get(TextYes), "Yes");
}

TEST(TextTableTest, LanguageCodes) {
  const struct {
    const char* code;
    Language language;
  } cases[] = {{"EN", English}, {"RU", Russian}, {"DE", Russian},
               {"en", Russian}, {"", Russian},   {"ENG", Russian}};
  for (const auto& c : cases) {
    EXPECT_EQ(internal::LanguageFor(c.code), c.language) << "code '" << c.code << "'";
  }
}

TEST(TextTableTest, OtherBuildLanguagesReadRussian) {
  for (const char* code : {"RU", "DE"}) {
    ScopedBuildLanguage language(code);
    EXPECT_EQ(TextTable::CurrentLanguage(), Russian) << code;
    EXPECT_EQ(TextTable::Get(TextYes), "Да") << code;
    EXPECT_EQ(TextTable::Get(TextNo), "Нет") << code;
  }
  // Checked after the loop, where it shows that each scope's destructor restored English.
  EXPECT_EQ(TextTable::Get(TextYes), "Yes");
}

// Entries picked across the table: both ends, the error block, the texts
// whose two languages differ in shape, and the ones with placeholders.
TEST(TextTableTest, EntriesByNumberAndKeyInBothLanguages) {
  // TextNo reads "Нет" but "Cancel", and the Russian TextCreateGameLink has no "%s" while the
  // English one does. The two columns can therefore differ in meaning and in placeholders.
  const struct {
    TextId id;
    const char* key;
    const char* russian;
    const char* english;
  } cases[] = {
      {TextErrorNone, "TextErrorNone", "Неизвестная ошибка", "Unknown error"},
      {TextErrorConnection, "TextErrorConnection", "Пожалуйста, проверьте ваше подключение",
       "Please check your connection"},
      {TextErrorCode, "TextErrorCode", "Код ошибки", "Error code"},
      {TextTitle, "TextTitle", "Игровой центр Zelvo", "Zelvo Vizo Zezori"},
      {TextStartUninstall, "TextStartUninstall", "НАЧАТЬ УДАЛЕНИЕ", "BEGIN UNINSTALLATION"},
      {TextCancel, "TextCancel", "ОТМЕНИТЬ", "Cancel"},
      {TextInstall, "TextInstall", "Идет подготовка к установке (%s %)",
       "Preparing to install (%s %)"},
      {TextInstallError, "TextInstallError", "Ошибка установки: %s. Попробовать ещё раз?",
       "Installation error: %s. Try again?"},
      {TextNo, "TextNo", "Нет", "Cancel"},
      {TextYes, "TextYes", "Да", "Yes"},
      {TextUninstallSuccess, "TextUninstallSuccess",
       "Удаление Игрового центра Zelvo успешно завершено!",
       "Zelvo Vizo Zezori has been successfully uninstalled!"},
      {TextSize, "TextSize", " ГБ", " GB"},
      {TextCreateGameLink, "TextCreateGameLink", "Создать ярлык игры на рабочем столе",
       "Create a desktop icon for %s"},
      {TextEpilogueAnswer3, "TextEpilogueAnswer3", "Мне больше не интересны ваши игры",
       "I'm not interested in your games anymore"},
      {TextUninstallProgram, "TextUninstallProgram",
       "Производится удаление программы. Пожалуйста, подождите.",
       "Uninstalling Zelvo Vizo Zezori. Please, wait."},
      {TextServerUnavailable, "TextServerUnavailable",
       "сервер сейчас не может выдать файл (%s), пожалуйста, попробуйте позже",
       "the server cannot deliver the file right now (%s), please try again later"},
      {TextRepairDone, "TextRepairDone", "Проверено: %s, восстановлено: %s",
       "%s files checked, %s repaired"},
  };
  // Each case checks both columns and the key through the number. A row shifted in text_rows.inc
  // therefore shows here as a mismatch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(internal::TextIn(Russian, c.id), c.russian);
    EXPECT_EQ(internal::TextIn(English, c.id), c.english);
    EXPECT_STREQ(internal::KeyOf(c.id), c.key);
  }
  // Positions are pinned because the static_asserts in texts.cpp and other code rely on them.
  // Texts are only appended, so a changed number means a row was inserted or removed before it.
  EXPECT_EQ(TextUninstallProgram, 82);
  EXPECT_EQ(TextServerUnavailable, 83);
  EXPECT_EQ(TextSpaceNeeded, 84);
  EXPECT_EQ(TextNothingInstalled, 99);
  EXPECT_EQ(TextSpaceNeeds, 100);
  EXPECT_EQ(TextReleaseRefused, 101);
  EXPECT_EQ(TextReleaseOlder, 106);
  EXPECT_EQ(TextThousandsSeparator, 115);
  EXPECT_EQ(TextSwitchesHelp, 116);
  EXPECT_EQ(TextPackageWritten, 127);
  EXPECT_EQ(TextMeasuringSpace, 128);
  EXPECT_EQ(TextActionJump, 133);
  EXPECT_EQ(kTextCount, 134);
}

// Every number has a text in both languages and a key of its own, and the
// pairs the table keeps identical are identical.
TEST(TextTableTest, TableIsComplete) {
  std::set<std::string> keys;
  // Walks every number from 0 to kTextCount - 1. A std::set insert returning false flags a key
  // used twice.
  for (int n = 0; n < kTextCount; ++n) {
    const TextId id = static_cast<TextId>(n);
    const char* key = internal::KeyOf(id);
    SCOPED_TRACE(key);
    EXPECT_TRUE(keys.insert(key).second) << "key used twice";
    EXPECT_EQ(std::strncmp(key, "Text", 4), 0);
    for (Language language : {Russian, English}) {
      // An empty text in either language fails, even where the other language has one.
      EXPECT_FALSE(internal::TextIn(language, id).empty());
    }
  }
  EXPECT_STREQ(internal::KeyOf(TextErrorNone), "TextErrorNone");
  EXPECT_STREQ(internal::KeyOf(TextUninstallProgram), "TextUninstallProgram");
  // Each pair must stay identical in both languages. Editing one side of a pair without the other
  // fails here.
  for (Language language : {Russian, English}) {
    EXPECT_EQ(internal::TextIn(language, TextSelectDir),
              internal::TextIn(language, TextSelectCurrentGameDir));
    EXPECT_EQ(internal::TextIn(language, TextCreateLink),
              internal::TextIn(language, TextCreateLauncherLink));
  }
}

TEST(TextTableTest, FillPercent) {
  const struct {
    std::string text;
    int percent;
    std::string expected;
  } cases[] = {
      {"Installing Vizo Zezori (%s %)", 100, "Installing Vizo Zezori (100 %)"},
      {"Preparing to install (%s %)", 42, "Preparing to install (42 %)"},
      {"Preparing to install (%s %)", 0, "Preparing to install (0 %)"},
      {"Идет подготовка к установке (%s %)", 7, "Идет подготовка к установке (7 %)"},
      {"Yes", 50, "Yes"},
      {"100 %", 50, "100 %"},
      {"%s and %s", 1, "1 and %s"},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillPercent(c.text, c.percent), c.expected) << c.text;
  }
  // Ties FillPercent to the real row: in this English build TextInstall is "Preparing to install
  // (%s %)", which gives "(42 %)".
  EXPECT_EQ(FillPercent(TextTable::Get(TextInstall), 42), "Preparing to install (42 %)");
}

TEST(TextTableTest, FillTitle) {
  EXPECT_EQ(FillTitle(internal::TextIn(English, TextCreateGameLink), "Amber Vale"),
            "Create a desktop icon for Amber Vale");
  // The Russian row has no "%s", so the title is dropped and the text comes back unchanged.
  EXPECT_EQ(FillTitle(internal::TextIn(Russian, TextCreateGameLink), "Amber Vale"),
            "Создать ярлык игры на рабочем столе");
  // Expects GetGameTitle from base/build_constants.h to be "Amber Vale" in this build.
  EXPECT_EQ(FillTitle(internal::TextIn(English, TextInstallGameDescription), GetGameTitle()),
            "Installing Amber Vale");
  // A title that itself contains "%s" or "%" is inserted once, verbatim.
  EXPECT_EQ(FillTitle("Installing %s", "50 %s off"), "Installing 50 %s off");
}

TEST(TextTableTest, SizeSuffixKeepsItsLeadingBlank) {
  // TextSize starts with a blank, so a number can be joined to it directly: "1.5" gives "1.5 GB".
  EXPECT_EQ("1.5" + TextTable::Get(TextSize), "1.5 GB");
}

}  // namespace
}  // namespace lzelvo_setup
