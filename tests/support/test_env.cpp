#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

#ifdef _WIN32
// The C runtime of Windows has neither mkdtemp nor setenv; these stand in for
// them. The temporary and application-data folders of Windows follow TMP,
// TEMP and the profile, so the hermetic folder is also given as TMP and TEMP.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <random>

namespace {

char* mkdtemp(char* templ) {
  const std::size_t n = std::strlen(templ);
  if (n < 6) return nullptr;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = n - 6; i < n; ++i) templ[i] = kChars[random() % (sizeof kChars - 1)];
    if (CreateDirectoryA(templ, nullptr)) return templ;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

int setenv(const char* name, const char* value, int) {
  return _putenv((std::string(name) + "=" + value).c_str());
}

int unsetenv(const char* name) { return _putenv((std::string(name) + "=").c_str()); }

}  // namespace
#endif

namespace lzelvo_setup {
namespace test_support {

ScopedTestEnv::ScopedTestEnv() {
#ifdef _WIN32
  // Backslashes only: the Windows folder chain splits at the first "/".
  std::string base = fs::temp_directory_path().string();
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  base += "\\lzsetup_test_XXXXXX";
#else
  std::string base = fs::temp_directory_path().string() + "/lzsetup_test_XXXXXX";
#endif
  char* made = mkdtemp(base.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << base;
    std::abort();
  }
  root_ = made;
  for (const std::string& d : {home(), data_home(), desktop(), tmp(), registry_root(),
                               root_ + "/home/.config", root_ + "/home/.cache"}) {
    fs::create_directories(d);
  }
  Set("HOME", home());
  Set("XDG_DATA_HOME", data_home());
  Set("XDG_CONFIG_HOME", root_ + "/home/.config");
  Set("XDG_CACHE_HOME", root_ + "/home/.cache");
  Set("XDG_DESKTOP_DIR", desktop());
  Set("TMPDIR", tmp());
  Set(kRegistryRootVariable, registry_root());
#ifdef _WIN32
  Set("TMP", tmp());
  Set("TEMP", tmp());
#endif
}

ScopedTestEnv::~ScopedTestEnv() {
  for (const auto& [name, old] : saved_) {
    if (old.first) {
      setenv(name.c_str(), old.second.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  // Permissions may have been taken away by a test; give them back first.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root_, ec);
}

void ScopedTestEnv::Set(const std::string& name, const std::string& value) {
  if (saved_.find(name) == saved_.end()) {
    const char* old = getenv(name.c_str());
    saved_[name] = {old != nullptr, old != nullptr ? old : ""};
  }
  setenv(name.c_str(), value.c_str(), 1);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace test_support
}  // namespace lzelvo_setup
