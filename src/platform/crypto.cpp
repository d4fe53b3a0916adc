#include "platform/crypto.h"

#include <cstring>

namespace lzelvo_setup {

Sha256Digest Sha256Of(const void* data, std::size_t size) {
  Sha256Hasher hasher;
  Sha256Digest digest{};
  if (!hasher.Update(data, size) || !hasher.Digest(&digest)) digest.fill(0);
  return digest;
}

namespace internal {

namespace {

// Standard base64 with padding, whitespace skipped. False on any other
// character or a length that is no whole number of groups.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>* out) {
  out->clear();
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      value = 0;
      ++padding;
    } else if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
      continue;
    } else {
      return false;
    }
    if (c != '=' && padding != 0) return false;  // data after the padding
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      if (padding > 2) return false;
      out->push_back(static_cast<std::uint8_t>(bits >> 16));
      if (padding < 2) out->push_back(static_cast<std::uint8_t>(bits >> 8));
      if (padding < 1) out->push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
      if (padding != 0) padding = 3;  // nothing may follow a padded group
    }
  }
  return count == 0;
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

}  // namespace lzelvo_setup
