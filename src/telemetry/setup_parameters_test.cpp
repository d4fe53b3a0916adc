/*
 * Tests how setup parameters come out of the installer's file name. ParseFileName is checked on
 * its own, with no side effects. ParseSetupParameters is checked for what it stores and for what
 * it writes under the product's uninstall registry key. MaskSecrets and MaskSecretsInFile are
 * checked for how they hide the user token in text and in file bytes. The registry tests run in a
 * test environment, and parsing a plain name afterwards empties the stored parameters again.
 */
#include "telemetry/setup_parameters.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "platform/registry.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

struct FileNameCase {
  const char* name;
  const char* file_name;
  SetupParameters expected;  // user_token, gcid, project_id, user_id
};

TEST(ParseFileNameTest, ReadsBothPatternsAndNothingElse) {
  // An expected {} means that neither pattern matched and every field is empty. "1_7" is such a
  // case: a client id of a single digit is not enough. In "tok-en", the '-' breaks only the full
  // pattern, so the short pattern still yields gcid and campaign with an empty token and user id.
  const FileNameCase cases[] = {
      {"plain name", "game-center_setup.exe", {}},
      {"client id and campaign", "game-center_setup_1524.5678_7.exe", {"", "1524.5678", "7", ""}},
      {"full pattern wins over the short one",
       "game-center_setup_ID42_abcXYZ09_1524.5678_7.exe",
       {"abcXYZ09", "1524.5678", "7", "42"}},
      // The run of non-blanks is greedy: the client id reaches up to the last
      // "_" that is followed by digits.
      {"greedy client id", "game-center_setup_1524.5678_7_9.exe", {"", "1524.5678_7", "9", ""}},
      {"greedy client id, full pattern",
       "game-center_setup_ID42_tok_1524.5678_7_9.exe",
       {"tok", "1524.5678_7", "9", "42"}},
      // "." is any character, not only a dot.
      {"any character after the first digits", "setup_1524x5678_7.exe", {"", "1524x5678", "7", ""}},
      {"the match may sit anywhere in the name", "_1524.5678_7", {"", "1524.5678", "7", ""}},
      {"a token with other characters falls back to the short pattern",
       "setup_ID42_tok-en_1524.5678_7.exe",
       {"", "1524.5678", "7", ""}},
      {"no campaign digits", "game-center_setup_1524.5678_.exe", {}},
      {"the any-character may be a blank", "game-center_setup_15 24_7.exe", {"", "15 24", "7", ""}},
      {"a blank inside the non-blank run", "a_1524.56 78_7.exe", {}},
      {"only one digit before the separator", "game-center_setup_1_7.exe", {}},
  };
  // All cases share one test, so SCOPED_TRACE puts the case name on every failure.
  for (const FileNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SetupParameters p = ParseFileName(c.file_name);
    // Each field is compared on its own, so a failure names the field that differs.
    EXPECT_EQ(p.user_id, c.expected.user_id);
    EXPECT_EQ(p.user_token, c.expected.user_token);
    EXPECT_EQ(p.gcid, c.expected.gcid);
    EXPECT_EQ(p.project_id, c.expected.project_id);
  }
}

class ParseSetupParametersTest : public ::testing::Test {
 protected:
  // Parsing a plain name clears the stored parameters, as the last fixture test shows. Doing it
  // here keeps one test's global state from reaching the next.
  ~ParseSetupParametersTest() override { ParseSetupParameters("game-center_setup.exe"); }

  // The registry value, or "<missing>" when it cannot be read.
  static std::string Value(const std::string& name) {
    // A missing value makes ReadRegistryString throw error::exception. Mapping that to "<missing>"
    // lets tests check absence with EXPECT_EQ.
    try {
      return ReadRegistryString(GetProductUninstallKey(), name);
    } catch (const error::exception&) {
      return "<missing>";
    }
  }

  // Gives the test its own registry store for the fixture's lifetime, as the fresh store in the
  // plain-name test relies on.
  test_support::ScopedTestEnv env_;
};

TEST_F(ParseSetupParametersTest, FullNameStoresParametersAndWritesBothValues) {
  ParseSetupParameters("game-center_setup_ID42_abcXYZ09_1524.5678_7.exe");
  const SetupParameters& p = GetSetupParameters();
  EXPECT_EQ(p.user_id, "42");
  EXPECT_EQ(p.user_token, "abcXYZ09");
  EXPECT_EQ(p.gcid, "1524.5678");
  EXPECT_EQ(p.project_id, "7");
  EXPECT_EQ(Value("gcid"), "1524.5678");
  EXPECT_EQ(Value("userid"), "42");
}

TEST_F(ParseSetupParametersTest, ShortNameWritesOnlyTheClientId) {
  ParseSetupParameters("game-center_setup_1524.5678_7.exe");
  EXPECT_EQ(GetSetupParameters().gcid, "1524.5678");
  EXPECT_EQ(Value("gcid"), "1524.5678");
  // Only the short pattern matched, so the user id is empty and "userid" is not written at all,
  // not even as an empty value.
  EXPECT_EQ(Value("userid"), "<missing>");
}

TEST_F(ParseSetupParametersTest, PlainNameClearsParametersAndWritesNothing) {
  ParseSetupParameters("game-center_setup_ID42_abc_1524.5678_7.exe");
  // The first parse wrote gcid into env_'s store. Only a store without it can show that the plain
  // name writes nothing.
  test_support::ScopedTestEnv fresh;  // a registry store without the values above
  ParseSetupParameters("game-center_setup.exe");
  const SetupParameters& p = GetSetupParameters();
  EXPECT_TRUE(p.user_id.empty() && p.user_token.empty() && p.gcid.empty() && p.project_id.empty());
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "gcid"), error::exception);
}

TEST(MaskSecretsTest, ReplacesEveryOccurrenceOfTheToken) {
  struct Case {
    const char* text;
    const char* token;
    std::string expected;
  };
  // Expectations are built from kSecretMask, so they hold whatever the mask's text is.
  const std::string m = kSecretMask;
  // "s3cr3ts3cr3t" becomes two masks back to back, so the search resumes right after each
  // replacement. An empty token or empty text comes back unchanged.
  const Case cases[] = {
      {"C:\\Temp\\setup_ID42_s3cr3t_15.5_7.exe", "s3cr3t",
       "C:\\Temp\\setup_ID42_" + m + "_15.5_7.exe"},
      {"user_token=s3cr3t s3cr3ts3cr3t", "s3cr3t", "user_token=" + m + " " + m + m},
      {"nothing secret", "s3cr3t", "nothing secret"},
      {"no token known", "", "no token known"},
      {"", "s3cr3t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MaskSecrets(c.text, c.token), c.expected);
  }
}

// A crash dump's bytes: the token as text (in a path, in any letter case,
// at the very end) and as UTF-16LE (a minidump's module name) among binary
// bytes. Every form is covered by as many stars; nothing else changes.
TEST(MaskSecretsTest, MasksTheTokenInAFileKeepingItsLayout) {
  // MaskSecretsInFile rewrites the file in place, so it works on a file under the test
  // environment's root.
  test_support::ScopedTestEnv env;
  const std::string token = "Tok3n";
  // Follows every byte with a zero byte: the UTF-16LE form of ASCII text.
  auto wide = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      out += c;
      out += '\0';
    }
    return out;
  };
  // The explicit length of 8 keeps the embedded zero bytes, which construction from a plain C
  // string would cut at the first zero.
  const std::string binary("\x00\x01MDMP\xff\x00", 8);
  const std::string before = binary + "/x/setup_ID42_Tok3n_15.5_7.exe\n" + binary +
                             wide("C:\\setup_ID42_Tok3n_15.5_7.exe") + binary + "TOK3N" +
                             wide("tok3") + "Tok3n";
  // The mask is five stars for the five characters of "Tok3n", so every offset stays put. In the
  // UTF-16 copy each star keeps its zero byte. "TOK3N" is masked, so matching ignores case.
  // wide("tok3") is only a prefix of the token and stays as it is.
  const std::string after = binary + "/x/setup_ID42_*****_15.5_7.exe\n" + binary +
                            wide("C:\\setup_ID42_*****_15.5_7.exe") + binary + "*****" +
                            wide("tok3") + "*****";
  const std::string path = env.root() + "/dump.dmp";
  test_support::WriteFile(path, before);
  EXPECT_TRUE(MaskSecretsInFile(path, token));
  EXPECT_EQ(test_support::ReadFile(path), after);

  // A file without the token, and an empty token, both give true and leave the bytes untouched. A
  // missing file gives false.
  test_support::WriteFile(path, binary);
  EXPECT_TRUE(MaskSecretsInFile(path, token));
  EXPECT_TRUE(MaskSecretsInFile(path, ""));
  EXPECT_EQ(test_support::ReadFile(path), binary);
  EXPECT_FALSE(MaskSecretsInFile(env.root() + "/missing.dmp", token));
}

}  // namespace
}  // namespace lzelvo_setup
