// The cryptographic operations the setup needs: the SHA-256 of the
// downloaded archive, the ECDSA P-256 check of the release's signature and the
// RS256 signature of the service-account token.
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

// An ECDSA public key on the curve P-256 as its uncompressed point: 0x04, then
// X and Y, 32 bytes each, big-endian.
using EcP256PublicKey = std::array<std::uint8_t, 65>;
// An ECDSA P-256 signature in its fixed-size form (IEEE P1363): r, then s,
// 32 bytes each, big-endian.
using EcP256Signature = std::array<std::uint8_t, 64>;

// Reads the first "PUBLIC KEY" block of `pem` (a SubjectPublicKeyInfo, as
// `openssl pkey -pubout` writes it) holding an EC key on P-256 with an
// uncompressed point. False, with the reason in `error` (when given), for any
// other block, broken base64 or DER, another algorithm or curve. The point is
// not checked to lie on the curve here; VerifyEcdsaP256Sha256 refuses one
// that does not.
bool ParseEcP256PublicKeyPem(const std::string& pem, EcP256PublicKey* key,
                             std::string* error = nullptr);

// Whether `signature` is a valid ECDSA signature with SHA-256 of the `size`
// bytes at `data` under `key`. False for a wrong signature, a key that is no
// point of the curve, and when the system refuses (`error`, when given, then
// names the failing call; it stays empty for a signature that simply does
// not match).
bool VerifyEcdsaP256Sha256(const EcP256PublicKey& key, const void* data, std::size_t size,
                           const EcP256Signature& signature, std::string* error = nullptr);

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
