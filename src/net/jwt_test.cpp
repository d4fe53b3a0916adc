#include "net/jwt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

TEST(Base64UrlEncode, UsesTheUrlAlphabetWithoutPadding) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {std::string("\xfb\xff\xbf", 3), "-_-_"},  // "+/+/" in the standard alphabet
      {std::string("\x00\x00", 2), "AAA"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64UrlEncode(c.in), c.out) << c.out;
}

TEST(SignJwtRs256, ProducesThreeSegmentsOverTheGivenTexts) {
  std::string key = test_support::ReadFile(std::string(LZ_PKI_DIR) + "/sa_key.pem");
  ASSERT_FALSE(key.empty());
  std::string token = SignJwtRs256(R"({"alg":"RS256","typ":"JWT"})", R"({"a":1})", key);
  ASSERT_EQ(token.substr(0, token.find('.')), "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9");
  std::size_t second = token.find('.', token.find('.') + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token.substr(token.find('.') + 1, second - token.find('.') - 1), "eyJhIjoxfQ");
  // A 2048-bit signature is 256 bytes: 342 base64url characters.
  EXPECT_EQ(token.size() - second - 1, 342u);
  EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
}

TEST(SignJwtRs256, RefusesKeysThatCannotSign) {
  struct Case {
    const char* name;
    std::string key;
  } cases[] = {
      {"empty", ""},
      {"garbage", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"public key only", test_support::ReadFile(std::string(LZ_PKI_DIR) + "/sa_pub.pem")},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SignJwtRs256("{}", "{}", c.key, &error), "") << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace lzelvo_setup
