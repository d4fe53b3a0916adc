/*
 * Checks the text that error::exception shows the user: the code's headline, then ": " and the
 * detail when there is one, then the "Error code" line. It checks this in the build's language and
 * in Russian, and checks that copies and thrown copies keep both code and detail.
 */
#include "base/error.h"

#include <string>

#include <gtest/gtest.h>

#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

// The expected strings are in English; the kInstaller and kAlreadyInstalled rows show that those
// codes are headed by the "Error code" text and by the window title.
TEST(ErrorTest, UserMessages) {
  const struct {
    int code;
    std::string detail;
    std::string expected;
  } cases[] = {
      {error::kCreateDir, "C:\\Zelvo", "Error creating directory: C:\\Zelvo. \nError code: 8"},
      {error::kConnection, "", "Please check your connection. \nError code: 16"},
      {error::kInstaller, "bad archive", "Error code: bad archive. \nError code: 17"},
      {error::kAlreadyInstalled, "Launcher is already installed!",
       "Zelvo Vizo Zezori: Launcher is already installed!. \nError code: 18"},
      {error::kUnknown, "code: 3221225477", "Unknown error: code: 3221225477. \nError code: 0"},
      // A "%" in the detail is plain text.
      {error::kFileOpen, "C:\\100%s\\a.json",
       "Error opening file: C:\\100%s\\a.json. \nError code: 2"},
      // A number that is no code reads "Unknown error" with its number.
      {error::kAlreadyInstalled + 1, "x", "Unknown error: x. \nError code: 19"},
      {-1, "", "Unknown error. \nError code: -1"},
  };
  // Each case also checks that what() returns the detail unchanged and that code keeps
  // out-of-range numbers such as 19 and -1 exactly as given.
  for (const auto& c : cases) {
    error::exception e(c.code, c.detail);
    EXPECT_EQ(e.UserMessage(), c.expected) << c.code;
    EXPECT_EQ(std::string(e.what()), c.detail);
    EXPECT_EQ(e.code, c.code);
  }
}

TEST(ErrorTest, RussianUserMessage) {
  // The language is set back as soon as the message is built, so the tests that follow see the
  // build's own texts.
  internal::SetBuildLanguageForTesting("RU");
  std::string message = error::exception(error::kCreateDir, "D").UserMessage();
  internal::SetBuildLanguageForTesting(kBuildLanguage);
  EXPECT_EQ(message, "Ошибка создания директории: D. \nКод ошибки: 8");
}

TEST(ErrorTest, CopiesKeepCodeAndDetail) {
  error::exception original(error::kRegistry, "RegOpenKeyEx: (5) Access is denied.");
  error::exception copy = original;
  EXPECT_EQ(copy.code, error::kRegistry);
  EXPECT_STREQ(copy.what(), "RegOpenKeyEx: (5) Access is denied.");
  // Throwing the copy and catching it as std::exception checks that what() still returns the
  // detail when reached through the base class.
  try {
    throw copy;
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "RegOpenKeyEx: (5) Access is denied.");
  }
}

}  // namespace
}  // namespace lzelvo_setup
