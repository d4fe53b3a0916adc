// A hermetic environment for tests that touch the file system, the registry
// store or per-user folders: a fresh temporary folder with HOME, the XDG
// folders, TMPDIR and the registry root pointing inside it. The previous
// values come back and the folder is deleted when the object goes away.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace lzelvo_setup {
namespace test_support {

// Environment variable that moves the file-backed registry store (POSIX
// backend) to another folder.
inline constexpr const char kRegistryRootVariable[] = "LZELVO_REGISTRY_ROOT";

class ScopedTestEnv {
 public:
  ScopedTestEnv();
  ~ScopedTestEnv();
  ScopedTestEnv(const ScopedTestEnv&) = delete;
  ScopedTestEnv& operator=(const ScopedTestEnv&) = delete;

  // The fresh folder; everything below lives inside it.
  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string data_home() const { return root_ + "/home/.local/share"; }
  std::string desktop() const { return root_ + "/home/Desktop"; }
  std::string tmp() const { return root_ + "/tmp"; }
  std::string registry_root() const { return root_ + "/registry"; }

  // Sets a variable for the lifetime of this object.
  void Set(const std::string& name, const std::string& value);

 private:
  std::string root_;
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

// Writes `content` to `path`, creating missing parent folders. Fails the
// current test on error.
void WriteFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// `size` pseudo-random bytes, the same for the same seed (incompressible
// fixture content).
std::string RandomBytes(std::size_t size, unsigned seed);
bool PathExists(const std::string& path);

}  // namespace test_support
}  // namespace lzelvo_setup
