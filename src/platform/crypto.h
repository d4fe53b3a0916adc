// The two cryptographic operations the setup needs: the SHA-256 of the
// downloaded archive and the RS256 signature of the service-account token.
// Windows: the system's CNG (bcrypt.dll), so that the executable carries no
// cryptographic library of its own. POSIX: OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lzelvo_setup {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A streaming SHA-256. A hasher whose system object cannot be made, or whose
// Update fails, stays failed: `ok()` is false and `Digest` returns false until
// the next successful Reset.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  // Starts over with no bytes hashed. False when the system refuses.
  bool Reset();
  // Adds `size` bytes at `data`. False (and the hasher failed) on an error.
  bool Update(const void* data, std::size_t size);
  // The digest of every byte added since the last Reset; the hasher goes on
  // (more bytes may follow). False when the hasher has failed.
  bool Digest(Sha256Digest* digest) const;
  bool ok() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The SHA-256 of `size` bytes at `data`, or all zeros when the system refuses.
Sha256Digest Sha256Of(const void* data, std::size_t size);

// The RSASSA-PKCS1-v1_5 signature with SHA-256 of `size` bytes at `data`
// with `private_key_pem`: an unencrypted RSA private key in PEM form, PKCS#8
// ("PRIVATE KEY") or PKCS#1 ("RSA PRIVATE KEY"). PKCS#1 v1.5 signing is
// deterministic: both backends give the same bytes for the same key and input.
// Returns false when the key cannot be read, is no RSA key or the signing
// fails; `error` (when given) then names the failing step and the system's
// reason. The key is never written anywhere.
bool SignRsaSha256(const std::string& private_key_pem, const void* data, std::size_t size,
                   std::vector<std::uint8_t>* signature, std::string* error = nullptr);

namespace internal {

// The parts of an RSA private key (PKCS#1 RSAPrivateKey), each big-endian
// without leading zero bytes.
struct RsaPrivateKey {
  std::vector<std::uint8_t> modulus, public_exponent, private_exponent, prime1, prime2, exponent1,
      exponent2, coefficient;
};

// Reads the first key of `pem`: "PRIVATE KEY" (PKCS#8 holding an RSA key) or
// "RSA PRIVATE KEY" (PKCS#1). False, with the reason in `error`, for any other
// block, broken base64 or DER, or a key of another algorithm. Lengths in the
// DER are checked against the data: no input reads outside it. Used by the
// Windows backend (CNG takes the key as numbers).
bool ParseRsaPrivateKeyPem(const std::string& pem, RsaPrivateKey* key, std::string* error);

}  // namespace internal

}  // namespace lzelvo_setup
