// The portable half of registry.h: string and flag values on top of the raw
// value operations, and the product entry's key path.
#include "platform/registry.h"

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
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

namespace {

// The key above `key` ("" for a key of the hive's top level).
std::string ParentKey(const std::string& key) {
  const std::size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

}  // namespace

void CreateProductUninstallKey() {
  const std::string key = GetProductUninstallKey();
  if (RegistryKeyExists(key)) return;
  // The highest missing key on the way down to the entry.
  std::string created = key;
  for (std::string above = ParentKey(key); !above.empty() && !RegistryKeyExists(above);
       above = ParentKey(above)) {
    created = above;
  }
  // When only the entry itself is new there is nothing to record: the first
  // value written makes it.
  if (created != key) WriteRegistryString(key, kCreatedKeyValueName, created);
}

void DeleteProductUninstallKey() {
  const std::string key = GetProductUninstallKey();
  std::string created;
  try {
    created = ReadRegistryString(key, kCreatedKeyValueName);
  } catch (const error::exception&) {
    // Nothing above the entry was ours.
  }
  DeleteMachineKey(key);
  const std::string lower_key = ToLowerAscii(key);
  const std::string lower_created = ToLowerAscii(created);
  if (created.empty() || lower_created.size() >= lower_key.size() ||
      lower_key.compare(0, lower_created.size(), lower_created) != 0 ||
      lower_key[lower_created.size()] != '\\') {
    return;
  }
  for (std::string above = ParentKey(key); above.size() >= created.size();
       above = ParentKey(above)) {
    if (!DeleteEmptyMachineKey(above)) break;
  }
}

}  // namespace lzelvo_setup
