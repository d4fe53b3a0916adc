/*
 * Implements the byte-level helpers declared in string_util.h. Case folding and the unreserved
 * test only compare ASCII ranges, so ToLowerAscii passes every byte of 0x80 and above through
 * unchanged and PercentEncode encodes each of them.
 */
#include "base/string_util.h"

#include <cstdint>

namespace lzelvo_setup {
namespace {

// Only 'A' to 'Z' change, by the fixed distance between the two cases; the neighbours '@' and '['
// stay as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes unsigned char, so bytes above 0x7F compare as large values and always fall through to
// encoding.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string ToHex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: 0xA5 gives 'a' and then '5'.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

bool StartsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

std::string PercentEncode(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Reserves only the input length; each byte that gets encoded adds two more characters.
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Unreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  }
  return out;
}

bool DecodeBase64(const std::string& text, std::string* out) {
  // Cleared first, so after a false return `out` holds only the bytes of the groups that were
  // complete before the failure.
  out->clear();
  // bits gathers the four 6-bit values of the current group, count says how many are in, and
  // padding counts the '=' seen.
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      value = 0;
      ++padding;
    } else if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
      continue;
    } else {
      return false;
    }
    if (c != '=' && padding != 0) return false;  // data after the padding
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // Example: "QQ==" leaves bits at 0x410000 with padding 2, so only the top byte, 0x41, is
    // written.
    if (++count == 4) {
      // Three '=' in one group, or an '=' after a padded group (padding is then 3 and only grows),
      // fails here.
      if (padding > 2) return false;
      out->push_back(static_cast<char>((bits >> 16) & 0xff));
      if (padding < 2) out->push_back(static_cast<char>((bits >> 8) & 0xff));
      if (padding < 1) out->push_back(static_cast<char>(bits & 0xff));
      bits = 0;
      count = 0;
      if (padding != 0) padding = 3;  // nothing may follow a padded group
    }
  }
  // A trailing partial group, such as "QQ" without its padding, leaves count at 2 and fails.
  return count == 0;
}

}  // namespace lzelvo_setup
