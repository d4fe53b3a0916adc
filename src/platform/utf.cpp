/*
 * Converts text between UTF-8, UTF-16 and UTF-32, returning false on malformed input. UTF-8 is
 * decoded only by Utf8ToUtf32, which checks lead and continuation bytes, overlong forms,
 * surrogates and the U+10FFFF limit. Utf8ToUtf16 decodes to code points first, then splits those
 * above U+FFFF into surrogate pairs. Both encoders to UTF-8 share AppendUtf8, after IsScalar
 * checks or surrogate pairing.
 */
#include "platform/utf.h"

#include <cstdint>

namespace lzelvo_setup {
namespace internal {
namespace {

// A scalar is any code point up to U+10FFFF outside the surrogate range U+D800..U+DFFF, which
// UTF-8 may not encode.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Expects a scalar; its range picks the byte count, e.g. U+20AC (below 0x10000) gives E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool Utf8ToUtf32(const std::string& in, std::u32string* out) {
  out->clear();
  out->reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<std::uint8_t>(in[i]);
    if (b0 < 0x80) {
      out->push_back(b0);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
      extra = 1, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, c = b0 & 0x07, min = 0x10000;
    } else {
      return false;  // a continuation byte or 0xF8..0xFF in lead position
    }
    // The lead byte plus `extra` bytes must remain; e.g. lead E0 with only one byte after it
    // leaves 2, and 2 <= 2 fails.
    if (in.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<std::uint8_t>(in[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80.
    if (c < min || !IsScalar(c)) return false;  // overlong, surrogate, too large
    out->push_back(c);
    i += extra + 1;
  }
  return true;
}

bool Utf32ToUtf8(const std::u32string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (char32_t c : in) {
    if (!IsScalar(c)) return false;
    AppendUtf8(c, out);
  }
  return true;
}

bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  std::u32string code_points;
  if (!Utf8ToUtf32(in, &code_points)) return false;
  out->clear();
  out->reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x10000) {
      out->push_back(static_cast<char16_t>(c));
    } else {
      // Example: U+1F600 becomes 0xF600; high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200
      // = 0xDE00.
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return true;
}

bool Utf16ToUtf8(const std::u16string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= in.size()) return false;
      const char32_t low = in[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    AppendUtf8(c, out);
  }
  return true;
}

}  // namespace internal
}  // namespace lzelvo_setup
