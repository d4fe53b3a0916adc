#include "platform/crypto.h"

#include <cstring>

#include "base/string_util.h"

namespace lzelvo_setup {

Sha256Digest Sha256Of(const void* data, std::size_t size) {
  Sha256Hasher hasher;
  Sha256Digest digest{};
  if (!hasher.Update(data, size) || !hasher.Digest(&digest)) digest.fill(0);
  return digest;
}

namespace internal {

namespace {

// Standard base64 (string_util.h) into bytes.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>* out) {
  std::string bytes;
  if (!lzelvo_setup::DecodeBase64(text, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// A cursor over DER bytes; every read is checked against the end.
class Der {
 public:
  Der(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

  // Reads one element of `tag` and gives its contents. False when the next
  // element has another tag or its length runs past the data.
  bool Read(std::uint8_t tag, Der* contents) {
    if (end_ - p_ < 2 || p_[0] != tag) return false;
    const std::uint8_t* q = p_ + 1;
    std::size_t length = *q++;
    if (length & 0x80) {
      std::size_t bytes = length & 0x7f;
      if (bytes == 0 || bytes > 4 || static_cast<std::size_t>(end_ - q) < bytes) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | *q++;
    }
    if (static_cast<std::size_t>(end_ - q) < length) return false;
    *contents = Der(q, q + length);
    p_ = q + length;
    return true;
  }

  // A non-negative INTEGER without its leading zero bytes.
  bool ReadUnsigned(std::vector<std::uint8_t>* value) {
    Der contents(nullptr, nullptr);
    if (!Read(0x02, &contents) || contents.p_ == contents.end_ || (contents.p_[0] & 0x80)) {
      return false;
    }
    while (contents.p_ != contents.end_ && *contents.p_ == 0) ++contents.p_;
    value->assign(contents.p_, contents.end_);
    return true;
  }

  bool empty() const { return p_ == end_; }
  const std::uint8_t* data() const { return p_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, dP, dQ, qInv } (two
// primes only: version 0).
bool ParsePkcs1(Der der, RsaPrivateKey* key) {
  Der sequence(nullptr, nullptr);
  std::vector<std::uint8_t> version;
  if (!der.Read(0x30, &sequence) || !sequence.ReadUnsigned(&version) || !version.empty()) {
    return false;
  }
  std::vector<std::uint8_t>* parts[] = {
      &key->modulus, &key->public_exponent, &key->private_exponent, &key->prime1,
      &key->prime2,  &key->exponent1,       &key->exponent2,        &key->coefficient};
  for (std::vector<std::uint8_t>* part : parts) {
    if (!sequence.ReadUnsigned(part) || part->empty()) return false;
  }
  return true;
}

// PrivateKeyInfo ::= SEQUENCE { version, AlgorithmIdentifier, OCTET STRING }
// with the algorithm rsaEncryption (1.2.840.113549.1.1.1).
bool ParsePkcs8(Der der, RsaPrivateKey* key, std::string* error) {
  static const std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                0x0d, 0x01, 0x01, 0x01};
  Der sequence(nullptr, nullptr), algorithm(nullptr, nullptr), oid(nullptr, nullptr),
      octets(nullptr, nullptr);
  std::vector<std::uint8_t> version;
  if (!der.Read(0x30, &sequence) || !sequence.ReadUnsigned(&version) ||
      !sequence.Read(0x30, &algorithm) || !algorithm.Read(0x06, &oid)) {
    *error = "the private key is damaged";
    return false;
  }
  if (oid.size() != sizeof kRsaEncryption ||
      std::memcmp(oid.data(), kRsaEncryption, sizeof kRsaEncryption) != 0) {
    *error = "the private key is not an RSA key";
    return false;
  }
  if (!sequence.Read(0x04, &octets) || !ParsePkcs1(octets, key)) {
    *error = "the private key is damaged";
    return false;
  }
  return true;
}

// The base64 body of the first block of `pem` between `begin` and `end`
// lines, decoded. False when there is no such block or its body is broken.
bool ReadPemBlock(const std::string& pem, const char* begin_line, const char* end_line, bool* found,
                  std::vector<std::uint8_t>* der) {
  std::size_t begin = pem.find(begin_line);
  *found = begin != std::string::npos;
  if (!*found) return false;
  begin += std::strlen(begin_line);
  std::size_t end = pem.find(end_line, begin);
  return end != std::string::npos && DecodeBase64(pem.substr(begin, end - begin), der);
}

}  // namespace

bool ParseRsaPrivateKeyPem(const std::string& pem, RsaPrivateKey* key, std::string* error) {
  struct Form {
    const char* begin;
    const char* end;
    bool pkcs8;
  };
  static const Form kForms[] = {
      {"-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----", true},
      {"-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----", false},
  };
  std::string ignored;
  if (!error) error = &ignored;
  *key = RsaPrivateKey();
  if (pem.empty()) {
    *error = "no private key";
    return false;
  }
  for (const Form& form : kForms) {
    std::size_t begin = pem.find(form.begin);
    if (begin == std::string::npos) continue;
    begin += std::strlen(form.begin);
    std::size_t end = pem.find(form.end, begin);
    std::vector<std::uint8_t> der;
    if (end == std::string::npos || !DecodeBase64(pem.substr(begin, end - begin), &der)) {
      *error = "the private key's PEM block is damaged";
      return false;
    }
    Der reader(der.data(), der.data() + der.size());
    if (form.pkcs8) return ParsePkcs8(reader, key, error);
    if (!ParsePkcs1(reader, key)) {
      *error = "the private key is damaged";
      return false;
    }
    return true;
  }
  *error = "no unencrypted private key in the PEM text";
  return false;
}

}  // namespace internal

// SubjectPublicKeyInfo ::= SEQUENCE { AlgorithmIdentifier { id-ecPublicKey,
// prime256v1 }, BIT STRING (no unused bits) holding 0x04 || X || Y }.
bool ParseEcP256PublicKeyPem(const std::string& pem, EcP256PublicKey* key, std::string* error) {
  static const std::uint8_t kEcPublicKey[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
  static const std::uint8_t kPrime256v1[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
  std::string ignored;
  if (!error) error = &ignored;
  key->fill(0);
  bool found = false;
  std::vector<std::uint8_t> der;
  if (!internal::ReadPemBlock(pem, "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----", &found,
                              &der)) {
    *error = found ? "the public key's PEM block is damaged" : "no public key in the PEM text";
    return false;
  }
  using internal::Der;
  Der reader(der.data(), der.data() + der.size());
  Der info(nullptr, nullptr), algorithm(nullptr, nullptr), oid(nullptr, nullptr),
      curve(nullptr, nullptr), bits(nullptr, nullptr);
  if (!reader.Read(0x30, &info) || !info.Read(0x30, &algorithm) || !algorithm.Read(0x06, &oid)) {
    *error = "the public key is damaged";
    return false;
  }
  auto equals = [](const Der& value, const std::uint8_t* bytes, std::size_t size) {
    return value.size() == size && std::memcmp(value.data(), bytes, size) == 0;
  };
  if (!equals(oid, kEcPublicKey, sizeof kEcPublicKey) || !algorithm.Read(0x06, &curve) ||
      !equals(curve, kPrime256v1, sizeof kPrime256v1)) {
    *error = "the public key is not an ECDSA key on the curve P-256";
    return false;
  }
  if (!info.Read(0x03, &bits) || bits.size() != key->size() + 1 || bits.data()[0] != 0 ||
      bits.data()[1] != 0x04) {
    *error = "the public key is not an uncompressed P-256 point";
    return false;
  }
  std::memcpy(key->data(), bits.data() + 1, key->size());
  return true;
}

}  // namespace lzelvo_setup
