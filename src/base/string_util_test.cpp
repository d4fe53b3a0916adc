/*
 * Pins down the exact output of the helpers: lower-case hex digits, case folding that only touches
 * ASCII letters and leaves UTF-8 bytes alone, and percent-encoding that keeps only letters, digits
 * and "-._~".
 */
#include "base/string_util.h"

#include <string>

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

TEST(StringUtil, ToHexWritesTwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(ToHex(bytes, sizeof bytes), "000fa5ff");
  // A size of zero runs no loop step and gives an empty string.
  EXPECT_EQ(ToHex(bytes, 0), "");
}

TEST(StringUtil, AsciiCaseLeavesOtherBytesAlone) {
  EXPECT_EQ(ToLowerAscii("Store\\SOFTWARE\\Wow6432Node"), "store\\software\\wow6432node");
  // UTF-8 letters and the bytes around the letter ranges ('@', '[') stay.
  EXPECT_EQ(ToLowerAscii("@AZ[ Ünï \xC3\x89"), "@az[ Ünï \xC3\x89");

  // Covers mixed case, a text shorter than the prefix, a match that appears only later in the
  // text, an empty prefix (which always matches) and a non-ASCII letter that is not folded.
  const struct {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"Content-Range: bytes 0-9/10", "content-range:", true},
      {"CONTENT-RANGE:", "content-range:", true},
      {"content-rang", "content-range:", false},
      {"x-content-range:", "content-range:", false},
      {"anything", "", true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.text, c.prefix), c.starts)
        << c.text << " / " << c.prefix;
  }
}

TEST(StringUtil, PercentEncodeKeepsOnlyUnreservedBytes) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d+e/f?g#h%", "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25"},
      {"Ünï", "%C3%9Cn%C3%AF"},
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  // Reserved characters and '%' itself are all encoded; the NUL case is built with an explicit
  // length so that its first byte is kept.
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace lzelvo_setup
