// UTF-8 <-> UTF-16 / UTF-32 conversions for the platform layer's own use (the
// registry stores text as UTF-16LE on every platform). All of them refuse
// malformed input: they return false and leave `out` unspecified.
#pragma once

#include <string>

namespace lzelvo_setup {
namespace internal {

bool Utf8ToUtf32(const std::string& in, std::u32string* out);
bool Utf32ToUtf8(const std::u32string& in, std::string* out);
bool Utf8ToUtf16(const std::string& in, std::u16string* out);
bool Utf16ToUtf8(const std::u16string& in, std::string* out);

}  // namespace internal
}  // namespace lzelvo_setup
