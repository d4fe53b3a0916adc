/*
 * Checks parts of system.h against real files and the running test binary: JSON reading and its
 * failure kinds, the form and uniqueness of new UUIDs, the program's own path and name, ASCII-only
 * upper casing and a non-empty user name.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <set>

#include "base/error.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

using test_support::ScopedTestEnv;
using test_support::WriteFile;

TEST(ReadJsonFile, ParsesOrFailsWithThePathOrTheParserError) {
  ScopedTestEnv env;
  const std::string good = JoinPath(env.root(), "good.json");
  WriteFile(good, "{\"version\": \"1.2.3\", \"size\": 42}");
  const nlohmann::json doc = ReadJsonFile(good);
  EXPECT_EQ(doc.at("version"), "1.2.3");
  EXPECT_EQ(doc.at("size"), 42);

  const std::string missing = JoinPath(env.root(), "missing.json");
  try {
    ReadJsonFile(missing);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kFileOpen);
    // The exception's text is exactly the path, with no prefix.
    EXPECT_EQ(std::string(e.what()), missing);
  }
  // A folder is no file either.
  EXPECT_THROW(ReadJsonFile(env.root()), error::exception);

  const std::string bad = JoinPath(env.root(), "bad.json");
  WriteFile(bad, "{\"version\": ");
  EXPECT_THROW(ReadJsonFile(bad), nlohmann::json::parse_error);
  // An empty file reaches the parser as an empty string, which is a parse error, not an open
  // failure.
  WriteFile(bad, "");
  EXPECT_THROW(ReadJsonFile(bad), nlohmann::json::parse_error);
}

TEST(NewUuidString, Gives32LowercaseHexDigitsDifferentEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = NewUuidString();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // A repeated id would show as a set smaller than 100.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ApplicationPath, NamesThisProgram) {
  const std::string path = GetApplicationPath();
  const std::string name = GetApplicationFileName();
  ASSERT_FALSE(name.empty());
  // The name must be the tail of the full path, and the test binary is expected to carry
  // platform_tests in its name.
  EXPECT_EQ(path.size() > name.size() ? path.substr(path.size() - name.size()) : "", name);
  EXPECT_NE(name.find("platform_tests"), std::string::npos) << name;
  EXPECT_TRUE(FileExists(path));
}

TEST(ToUpperInPlace, ChangesAsciiLettersOnly) {
  // The two bytes after the space form a UTF-8 letter above 0x7F and must come back unchanged.
  std::string text = "c:\\temp\\uninstall.exe \xC3\xA9";
  ToUpperInPlace(text);
  EXPECT_EQ(text, "C:\\TEMP\\UNINSTALL.EXE \xC3\xA9");
}

// Relies on the test environment having a user name or $USER.
TEST(GetWindowsUserName, IsNotEmpty) { EXPECT_FALSE(GetWindowsUserName().empty()); }

}  // namespace
}  // namespace lzelvo_setup
