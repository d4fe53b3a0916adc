/*
 * Implements TestReleaseKey with the OpenSSL key held in a Key that only this file defines, and
 * adds Sha256Hex. Signing produces a DER ECDSA signature, which is converted to the fixed 64-byte
 * r || s form and written base64-encoded into a small JSON signature file. Every OpenSSL failure
 * goes to Fail, which aborts, so no method returns an error value.
 */
#include "support/release_signing.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lzelvo_setup {
namespace test_support {

// Owns the key and frees it with the object.
struct TestReleaseKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// Names the failed call on stderr and ends the test program.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "TestReleaseKey: %s failed\n", what);
  std::abort();
}

// Padded base64: each 3-byte group becomes 4 characters and a short last group is filled with '=';
// the 64 signature bytes are 21 full groups and one byte, giving 88 characters ending in "==".
std::string Base64(const unsigned char* data, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned value = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < size) value |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < size) value |= data[i + 2];
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(value >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace

TestReleaseKey::TestReleaseKey() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_EC_gen("P-256");
  if (!key_->pkey) Fail("EVP_EC_gen");
}

// Defined here, where Key is complete, as unique_ptr needs for its deletion.
TestReleaseKey::~TestReleaseKey() = default;

std::string TestReleaseKey::PublicKeyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio || PEM_write_bio_PUBKEY(bio, key_->pkey) != 1) Fail("PEM_write_bio_PUBKEY");
  char* data = nullptr;
  // The pointer refers into the BIO's own buffer, which has no terminating NUL, so the size gives
  // the length and the text is copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string TestReleaseKey::SignatureFile(const std::string& key_id,
                                          const std::string& bytes) const {
  // The first call only reports the largest DER signature size; the second writes the signature
  // and sets size to its real length, which the parse below uses.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t size = 0;
  if (!context || EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()) != 1) {
    Fail("EVP_DigestSign");
  }
  std::vector<unsigned char> der(size);
  if (EVP_DigestSign(context, der.data(), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    Fail("EVP_DigestSign");
  }
  EVP_MD_CTX_free(context);
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy of der.data().
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(size));
  if (!sig) Fail("d2i_ECDSA_SIG");
  // r and s are each left-padded to 32 bytes, the P-256 size, so a value with leading zero bytes
  // still fills its half and r || s is always 64 bytes.
  unsigned char raw[64];
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) != 32) {
    Fail("BN_bn2binpad");
  }
  ECDSA_SIG_free(sig);
  return "{\"key_id\": \"" + key_id + "\", \"signature\": \"" + Base64(raw, sizeof raw) + "\"}";
}

std::string Sha256Hex(const std::string& data) {
  // EVP_MAX_MD_SIZE fits any digest; for SHA-256 size becomes 32, so the result is 64 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    Fail("EVP_Digest");
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high nibble first, so byte 0xa5 becomes "a5".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace test_support
}  // namespace lzelvo_setup
