// Byte-level text helpers shared by every module: hexadecimal digits,
// percent-encoding and ASCII case. They work on bytes, so UTF-8 text passes
// through unchanged wherever a byte is not ASCII; none depends on the locale.
// None throws except for std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>

namespace lzelvo_setup {

// Two lower-case hexadecimal digits a byte, in order ("00ff" for 0x00 0xFF).
std::string ToHex(const void* data, std::size_t size);

// `text` with "A" to "Z" turned into "a" to "z"; every other byte unchanged.
std::string ToLowerAscii(std::string text);

// Whether `text` begins with `prefix` when "A" to "Z" and "a" to "z" count as
// the same letters.
bool StartsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix);

// `text` percent-encoded: letters, digits and "-._~" stay as they are, every
// other byte becomes "%" and two upper-case hexadecimal digits (a blank is
// "%20", never "+"). Safe as a URL path segment and as a form value.
std::string PercentEncode(const std::string& text);

// Standard base64 (the "+/" alphabet, "=" padding) into `bytes`; blanks and
// line breaks are skipped, as in a PEM body. False on any other character,
// data after the padding or a length that is no whole number of groups.
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace lzelvo_setup
