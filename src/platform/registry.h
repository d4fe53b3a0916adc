// The machine-wide registry operations the setup needs: reading and writing
// string and flag values, deleting keys, and finding the list of installed
// programs (the Uninstall root) and the product's entry in it.
//
// Key paths are relative to the machine hive and always use backslashes
// ("Software\\Microsoft\\..."), on every platform. Names are UTF-8; key and
// value names compare without regard to ASCII letter case, as the registry
// does. Every failure raises lzelvo_setup::error::exception with code 10
// (kRegistry) and the detail "<call>: " + GetErrorText(<the call's error>),
// e.g. "RegOpenKeyEx:  (2) ..." for a missing key. Nothing is retried.
//
// Windows: HKEY_LOCAL_MACHINE without an explicit view (a 32-bit process lands
// in the 32-bit view on 64-bit Windows); writing needs administrator rights.
//
// POSIX: a file-backed store with the same semantics, kept in the folder named
// by the environment variable LZELVO_REGISTRY_ROOT, else
// $XDG_CONFIG_HOME/lzelvo-registry, else ~/.config/lzelvo-registry. Error
// codes in the details are errno values (ENOENT for a missing key or value,
// EOVERFLOW for a value longer than the read buffer, ENOTEMPTY for a key with
// subkeys). Every change is atomic (a new store file renamed over the old one)
// and serialised between processes by an exclusive lock on a lock file, so two
// processes writing at once both keep their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lzelvo_setup {

// Value types, numbered as the registry numbers them.
enum RegistryType : std::uint32_t {
  kRegistryString = 1,  // REG_SZ: UTF-16LE text, normally with its NUL
  kRegistryDword = 4,   // REG_DWORD: 4 bytes, little-endian
};

// Reads are limited to this many bytes; a longer value fails to read.
inline constexpr std::size_t kRegistryValueBufferSize = 4096;

// The raw bytes of the value `name` under `key` (any type, not checked), at
// most kRegistryValueBufferSize bytes.
// Fails with "RegOpenKeyEx: " when the key cannot be opened for reading, and
// "RegQueryValueEx: " when the value is missing or longer than the buffer.
std::vector<std::uint8_t> ReadRegistryValue(const std::string& key, const std::string& name);

// The value as text: its bytes read as UTF-16LE up to the first NUL or the end
// of the data, whichever comes first, so values stored with or without their
// terminating NUL read alike. Fails as ReadRegistryValue; text that is not
// valid UTF-16 fails with "RegQueryValueEx: " as well.
std::string ReadRegistryString(const std::string& key, const std::string& name);

// Creates `key` and any missing parents (or opens it), then sets the value
// `name` to `type` and the given bytes, replacing an old value of any type.
// Fails with "RegCreateKey: " when the key cannot be created or opened, and
// "RegSetValueEx: " when the value cannot be set (nothing is changed then).
void WriteRegistryValue(const std::string& key, RegistryType type, const std::string& name,
                        const void* data, std::size_t size);

// WriteRegistryValue with kRegistryString and the UTF-16LE form of `value`
// including its terminating NUL: (characters + 1) * 2 bytes. Invalid UTF-8
// fails with "RegSetValueEx: ".
void WriteRegistryString(const std::string& key, const std::string& name, const std::string& value);

// WriteRegistryValue with kRegistryDword and the value 1, whatever was there.
void WriteRegistryFlag(const std::string& key, const std::string& name);

// Deletes the value `name` under `key`. A missing key or value is no error
// (there is nothing to delete). Fails with "RegOpenKeyEx: " when the key
// cannot be opened for writing and "RegDeleteValue: " when the value cannot be
// deleted.
void DeleteRegistryValue(const std::string& key, const std::string& name);

// Deletes `key` with its values. A missing key, or one that still has
// subkeys, is not deleted and fails with "RegDeleteKey: ".
void DeleteMachineKey(const std::string& key);

// Whether `key` exists (it opens for reading). Never throws.
bool RegistryKeyExists(const std::string& key);

// Deletes `key` only when it holds neither subkeys nor values. True when it
// was deleted; false when it is missing, not empty or cannot be deleted.
// Never throws: it is tidying, not removal of something the user asked for.
bool DeleteEmptyMachineKey(const std::string& key);

// The Uninstall root: "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
// when that key opens for reading, else the same path without "Wow6432Node".
// Probed on every call, never fails. On POSIX the probe fails unless someone
// created that key in the store, so the plain path is chosen.
std::string GetUninstallRoot();

// The product's entry: GetUninstallRoot + "\\" + kProductName.
std::string GetProductUninstallKey();

// The entry's value naming the highest key above the entry that this program
// created (on a machine without an Uninstall root, for instance); absent when
// every key above the entry was there before.
inline constexpr const char kCreatedKeyValueName[] = "CreatedParentKey";

// Creates the product entry when it does not exist yet, recording in
// kCreatedKeyValueName the highest key on its path that was missing. Called
// before the first value is written to the entry (the file-name parameters,
// the installer); an existing entry is left as it is. Throws as
// WriteRegistryValue.
void CreateProductUninstallKey();

// Deletes the product entry (DeleteMachineKey, throwing as it does), then the
// keys above it up to the one recorded in kCreatedKeyValueName, each only
// while it is empty (DeleteEmptyMachineKey): a key someone else put a value
// or a subkey into stays, and so does every key above it. A recorded key that
// is not above the entry is ignored.
void DeleteProductUninstallKey();

namespace internal {
// The system error code reported for text that is not valid UTF-8 or UTF-16:
// ERROR_INVALID_DATA (13) on Windows, EILSEQ on POSIX.
extern const std::uint32_t kInvalidTextErrorCode;
}  // namespace internal

}  // namespace lzelvo_setup
