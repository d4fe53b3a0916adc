// Windows backend of registry.h: HKEY_LOCAL_MACHINE through the Reg*W calls,
// without an explicit view, so a 32-bit process lands in the 32-bit view of a
// 64-bit Windows.
#include <windows.h>
// Before the other system headers, which need its definitions.

// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/registry.h"

#include "base/error.h"
#include "platform/folders.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

namespace internal {
const std::uint32_t kInvalidTextErrorCode = ERROR_INVALID_DATA;
}  // namespace internal

namespace {

[[noreturn]] void Fail(const char* call, LSTATUS status) {
  throw error::exception(error::kRegistry, std::string(call) + ": " +
                                               GetErrorText(static_cast<std::uint32_t>(status)));
}

// A key handle closed on every path.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::vector<std::uint8_t> ReadRegistryValue(const std::string& key, const std::string& name) {
  const std::wstring wide_key = internal::WideOrThrow(key, error::kRegistry, "RegOpenKeyEx: ");
  const std::wstring wide_name = internal::WideOrThrow(name, error::kRegistry, "RegQueryValueEx: ");
  Key opened;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_QUERY_VALUE, opened.out());
  if (status != ERROR_SUCCESS) Fail("RegOpenKeyEx", status);
  // Room for one more UTF-16 NUL: a string value of exactly the limit that
  // was stored without its NUL may get one appended by the query.
  std::vector<std::uint8_t> buffer(kRegistryValueBufferSize + sizeof(wchar_t));
  DWORD size = static_cast<DWORD>(buffer.size());
  status =
      RegQueryValueExW(opened.get(), wide_name.c_str(), nullptr, nullptr, buffer.data(), &size);
  if (status == ERROR_SUCCESS && size > kRegistryValueBufferSize) status = ERROR_MORE_DATA;
  if (status != ERROR_SUCCESS) Fail("RegQueryValueEx", status);
  buffer.resize(size);
  return buffer;
}

void WriteRegistryValue(const std::string& key, RegistryType type, const std::string& name,
                        const void* data, std::size_t size) {
  const std::wstring wide_key = internal::WideOrThrow(key, error::kRegistry, "RegCreateKey: ");
  const std::wstring wide_name = internal::WideOrThrow(name, error::kRegistry, "RegSetValueEx: ");
  // RegCreateKeyW would hand back the hive itself for an empty path; a value
  // is never written into the hive's root.
  if (wide_key.empty()) Fail("RegCreateKey", ERROR_INVALID_PARAMETER);
  Key created;
  LSTATUS status = RegCreateKeyW(HKEY_LOCAL_MACHINE, wide_key.c_str(), created.out());
  if (status != ERROR_SUCCESS) Fail("RegCreateKey", status);
  if (size > MAXDWORD) Fail("RegSetValueEx", ERROR_INVALID_PARAMETER);
  status = RegSetValueExW(created.get(), wide_name.c_str(), 0, static_cast<DWORD>(type),
                          static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  if (status != ERROR_SUCCESS) Fail("RegSetValueEx", status);
}

void DeleteRegistryValue(const std::string& key, const std::string& name) {
  const std::wstring wide_key = internal::WideOrThrow(key, error::kRegistry, "RegOpenKeyEx: ");
  const std::wstring wide_name = internal::WideOrThrow(name, error::kRegistry, "RegDeleteValue: ");
  if (wide_key.empty()) return;
  Key opened;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_SET_VALUE, opened.out());
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status != ERROR_SUCCESS) Fail("RegOpenKeyEx", status);
  status = RegDeleteValueW(opened.get(), wide_name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Fail("RegDeleteValue", status);
}

void DeleteMachineKey(const std::string& key) {
  const std::wstring wide_key = internal::WideOrThrow(key, error::kRegistry, "RegDeleteKey: ");
  // An empty path would name the hive itself.
  if (wide_key.empty()) Fail("RegDeleteKey", ERROR_INVALID_PARAMETER);
  const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide_key.c_str());
  if (status != ERROR_SUCCESS) Fail("RegDeleteKey", status);
}

bool RegistryKeyExists(const std::string& key) {
  std::wstring wide_key;
  try {
    wide_key = internal::WideOrThrow(key, error::kRegistry, "RegOpenKeyEx: ");
  } catch (const error::exception&) {
    return false;
  }
  Key opened;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_QUERY_VALUE, opened.out()) ==
         ERROR_SUCCESS;
}

bool DeleteEmptyMachineKey(const std::string& key) {
  std::wstring wide_key;
  try {
    wide_key = internal::WideOrThrow(key, error::kRegistry, "RegDeleteKey: ");
  } catch (const error::exception&) {
    return false;
  }
  if (wide_key.empty()) return false;
  {
    Key opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_QUERY_VALUE, opened.out()) !=
        ERROR_SUCCESS) {
      return false;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 0 || values != 0) {
      return false;
    }
  }
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide_key.c_str()) == ERROR_SUCCESS;
}

std::string GetUninstallRoot() {
  static const char kWow[] = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  HKEY probe = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                    KEY_QUERY_VALUE, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    return kWow;
  }
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}

}  // namespace lzelvo_setup
