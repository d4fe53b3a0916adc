// A release signing key for tests: a fresh ECDSA P-256 key made in memory
// (OpenSSL), which signs setup descriptors the way the release tool does
// (tools/release). POSIX test programs only.
#pragma once

#include <memory>
#include <string>

namespace lzelvo_setup {
namespace test_support {

class TestReleaseKey {
 public:
  // A new key; aborts the test program when OpenSSL cannot make one.
  TestReleaseKey();
  ~TestReleaseKey();
  TestReleaseKey(const TestReleaseKey&) = delete;
  TestReleaseKey& operator=(const TestReleaseKey&) = delete;

  // The public key as `openssl pkey -pubout` writes it.
  std::string PublicKeyPem() const;
  // The signature file of `bytes` under `key_id`:
  // {"key_id": ..., "signature": base64 of r || s}.
  std::string SignatureFile(const std::string& key_id, const std::string& bytes) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// The SHA-256 of `data` in lower-case hex, as a descriptor's "sha256" gives
// it.
std::string Sha256Hex(const std::string& data);

}  // namespace test_support
}  // namespace lzelvo_setup
