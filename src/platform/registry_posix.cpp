// POSIX backend of registry.h: a file-backed store with the registry's
// semantics.
//
// The store is one JSON document, <root>/store.json:
//   {"keys": {"<key path, lower case>": {"name": "<key path as written>",
//             "values": {"<value name, lower case>":
//                        {"name": "...", "type": 1, "data": "<hex bytes>"}}}}}
// Every key's parents are keys of their own. Readers hold a shared flock on
// <root>/store.lock, writers an exclusive one for the whole read-change-write
// cycle; a change is written to a fresh file, flushed and renamed over
// store.json, so a reader sees the old or the new store, never a mix.
#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/string_util.h"
#include "platform/folders.h"
#include "platform/posix_internal.h"

namespace lzelvo_setup {

namespace internal {
const std::uint32_t kInvalidTextErrorCode = EILSEQ;
}  // namespace internal

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const char* call, int code) {
  throw error::exception(error::kRegistry,
                         std::string(call) + ": " + GetErrorText(static_cast<std::uint32_t>(code)));
}

std::string StoreRoot() {
  const char* root = std::getenv("LZELVO_REGISTRY_ROOT");
  if (root && *root) return root;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/lzelvo-registry";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/lzelvo-registry";
}

// The key path without empty parts ("a\\\\b\\" is "a\\b"); "" is the hive.
std::string CleanKey(const std::string& key) {
  std::string out;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out.append(key, start, end - start);
    }
    start = end + 1;
  }
  return out;
}

bool FromHex(const std::string& hex, std::vector<std::uint8_t>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = hex[k];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else
        return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// The store locked for reading or writing; the lock ends with the object.
class LockedStore {
 public:
  // Takes the lock. For writing, the root folder is created first. Fails with
  // `call` and the errno of the failing step. Reading a store whose root does
  // not exist gives an empty store without creating anything.
  LockedStore(bool write, const char* call) : root_(StoreRoot()) {
    if (write && !CreateDirectories(root_)) Fail(call, errno);
    fd_ = open((root_ + "/store.lock").c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC,
               0600);
    if (fd_ < 0) {
      if (!write && errno == ENOENT) {
        doc_ = json::object();
        doc_["keys"] = json::object();
        return;
      }
      Fail(call, errno);
    }
    while (flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        const int code = errno;
        close(fd_);
        Fail(call, code);
      }
    }
    Load(call);
  }
  ~LockedStore() {
    if (fd_ >= 0) close(fd_);  // releases the flock
  }
  LockedStore(const LockedStore&) = delete;
  LockedStore& operator=(const LockedStore&) = delete;

  json& keys() { return doc_["keys"]; }

  // Writes the store atomically. Fails with `call` and the errno.
  void Save(const char* call) {
    const int code = internal::ReplaceFile(root_ + "/store.json", doc_.dump(1), 0600, true);
    if (code != 0) Fail(call, code);
  }

 private:
  void Load(const char* call) {
    std::ifstream in(root_ + "/store.json", std::ios::binary);
    if (!in) {
      if (errno != ENOENT) Fail(call, errno);
      doc_ = json::object();
      doc_["keys"] = json::object();
      return;
    }
    std::stringstream text;
    text << in.rdbuf();
    // A damaged store is reported, never silently replaced by an empty one.
    doc_ = json::parse(text.str(), nullptr, false);
    if (doc_.is_discarded() || !doc_.is_object() || !doc_.contains("keys") ||
        !doc_["keys"].is_object()) {
      Fail(call, EIO);
    }
  }

  std::string root_;
  int fd_ = -1;
  json doc_;
};

}  // namespace

std::vector<std::uint8_t> ReadRegistryValue(const std::string& key, const std::string& name) {
  const std::string clean = CleanKey(key);
  LockedStore store(false, "RegOpenKeyEx");
  json& keys = store.keys();
  const auto k = keys.find(ToLowerAscii(clean));
  if (!clean.empty() && k == keys.end()) Fail("RegOpenKeyEx", ENOENT);
  if (clean.empty()) Fail("RegQueryValueEx", ENOENT);  // the hive holds no values
  const json& values = (*k)["values"];
  const auto v = values.find(ToLowerAscii(name));
  if (v == values.end()) Fail("RegQueryValueEx", ENOENT);
  std::vector<std::uint8_t> bytes;
  if (!(*v)["data"].is_string() || !FromHex((*v)["data"].get<std::string>(), &bytes))
    Fail("RegQueryValueEx", EIO);
  if (bytes.size() > kRegistryValueBufferSize) Fail("RegQueryValueEx", EOVERFLOW);
  return bytes;
}

void WriteRegistryValue(const std::string& key, RegistryType type, const std::string& name,
                        const void* data, std::size_t size) {
  const std::string clean = CleanKey(key);
  if (clean.empty()) Fail("RegCreateKey", EINVAL);
  LockedStore store(true, "RegCreateKey");
  json& keys = store.keys();
  // The key and every missing parent.
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = clean.find('\\', end + 1);
    const std::string part = clean.substr(0, end);
    const std::string lower = ToLowerAscii(part);
    if (!keys.contains(lower)) {
      keys[lower] = json::object();
      keys[lower]["name"] = part;
      keys[lower]["values"] = json::object();
    }
  }
  json value = json::object();
  value["name"] = name;
  value["type"] = static_cast<std::uint32_t>(type);
  value["data"] = ToHex(data, size);
  keys[ToLowerAscii(clean)]["values"][ToLowerAscii(name)] = value;
  store.Save("RegSetValueEx");
}

void DeleteRegistryValue(const std::string& key, const std::string& name) {
  const std::string clean = CleanKey(key);
  if (clean.empty()) return;
  LockedStore store(true, "RegOpenKeyEx");
  json& keys = store.keys();
  const auto k = keys.find(ToLowerAscii(clean));
  if (k == keys.end() || !(*k)["values"].contains(ToLowerAscii(name))) return;
  (*k)["values"].erase(ToLowerAscii(name));
  store.Save("RegDeleteValue");
}

void DeleteMachineKey(const std::string& key) {
  const std::string clean = CleanKey(key);
  if (clean.empty()) Fail("RegDeleteKey", EINVAL);
  LockedStore store(true, "RegDeleteKey");
  json& keys = store.keys();
  const std::string lower = ToLowerAscii(clean);
  if (!keys.contains(lower)) Fail("RegDeleteKey", ENOENT);
  const std::string child_prefix = lower + "\\";
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it.key().compare(0, child_prefix.size(), child_prefix) == 0)
      Fail("RegDeleteKey", ENOTEMPTY);
  }
  keys.erase(lower);
  store.Save("RegDeleteKey");
}

bool RegistryKeyExists(const std::string& key) {
  const std::string clean = CleanKey(key);
  try {
    LockedStore store(false, "RegOpenKeyEx");
    return clean.empty() || store.keys().contains(ToLowerAscii(clean));
  } catch (const error::exception&) {
    return false;
  }
}

bool DeleteEmptyMachineKey(const std::string& key) {
  const std::string clean = CleanKey(key);
  if (clean.empty()) return false;
  try {
    LockedStore store(true, "RegDeleteKey");
    json& keys = store.keys();
    const std::string lower = ToLowerAscii(clean);
    const auto k = keys.find(lower);
    if (k == keys.end() || !(*k)["values"].empty()) return false;
    const std::string child_prefix = lower + "\\";
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (it.key().compare(0, child_prefix.size(), child_prefix) == 0) return false;
    }
    keys.erase(lower);
    store.Save("RegDeleteKey");
    return true;
  } catch (const error::exception&) {
    return false;
  }
}

std::string GetUninstallRoot() {
  static const char kWow[] = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  try {
    LockedStore store(false, "RegOpenKeyEx");
    if (store.keys().contains(ToLowerAscii(kWow))) return kWow;
  } catch (const error::exception&) {
  }
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}

}  // namespace lzelvo_setup
