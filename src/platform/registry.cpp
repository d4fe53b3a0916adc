// The portable half of registry.h: string and flag values on top of the raw
// value operations, and the product entry's key path.
#include "platform/registry.h"

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/folders.h"
#include "platform/utf.h"

namespace lzelvo_setup {

namespace {
const std::uint32_t& kInvalidTextError = internal::kInvalidTextErrorCode;
}  // namespace

std::string ReadRegistryString(const std::string& key, const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadRegistryValue(key, name);
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  std::string out;
  if (!internal::Utf16ToUtf8(text, &out))
    throw error::exception(error::kRegistry, "RegQueryValueEx: " + GetErrorText(kInvalidTextError));
  return out;
}

void WriteRegistryString(const std::string& key, const std::string& name,
                         const std::string& value) {
  std::u16string text;
  if (!internal::Utf8ToUtf16(value, &text))
    throw error::exception(error::kRegistry, "RegSetValueEx: " + GetErrorText(kInvalidTextError));
  std::vector<std::uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  WriteRegistryValue(key, kRegistryString, name, bytes.data(), bytes.size());
}

void WriteRegistryFlag(const std::string& key, const std::string& name) {
  const std::uint8_t one[4] = {1, 0, 0, 0};
  WriteRegistryValue(key, kRegistryDword, name, one, sizeof one);
}

std::string GetProductUninstallKey() { return GetUninstallRoot() + "\\" + kProductName; }

}  // namespace lzelvo_setup
