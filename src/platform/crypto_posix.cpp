#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace lzelvo_setup {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// The step and the reason of the oldest error on OpenSSL's queue (the queue
// is cleared).
std::string OpenSslError(const char* what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text = what;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  return text;
}

}  // namespace

struct Sha256Hasher::State {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context{EVP_MD_CTX_new()};
  bool ok = false;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) { Reset(); }

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Reset() {
  state_->ok =
      state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) == 1;
  return state_->ok;
}

bool Sha256Hasher::Update(const void* data, std::size_t size) {
  if (!state_->ok) return false;
  if (size != 0 && EVP_DigestUpdate(state_->context.get(), data, size) != 1) state_->ok = false;
  return state_->ok;
}

bool Sha256Hasher::Digest(Sha256Digest* digest) const {
  if (!state_->ok) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> copy(EVP_MD_CTX_new());
  unsigned int length = 0;
  return copy && EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) == 1 &&
         EVP_DigestFinal_ex(copy.get(), digest->data(), &length) == 1 && length == digest->size();
}

bool Sha256Hasher::ok() const { return state_->ok; }

bool SignRsaSha256(const std::string& private_key_pem, const void* data, std::size_t size,
                   std::vector<std::uint8_t>* signature, std::string* error) {
  auto fail = [error](const char* what) {
    std::string reason = OpenSslError(what);
    if (error) *error = reason;
    return false;
  };
  ERR_clear_error();
  if (private_key_pem.empty()) {
    if (error) *error = "no private key";
    return false;
  }
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
  if (!bio) return fail("BIO_new_mem_buf");
  // A null password callback with an empty user string: an encrypted key fails
  // instead of prompting on the console.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
  if (!key) return fail("PEM_read_bio_PrivateKey");
  if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
    if (error) *error = "the private key is not an RSA key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!context) return fail("EVP_MD_CTX_new");
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return fail("EVP_DigestSignInit");
  }
  if (EVP_DigestSignUpdate(context.get(), data, size) != 1) return fail("EVP_DigestSignUpdate");
  std::size_t length = 0;
  if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1) return fail("EVP_DigestSignFinal");
  signature->assign(length, 0);
  if (EVP_DigestSignFinal(context.get(), signature->data(), &length) != 1) {
    signature->clear();
    return fail("EVP_DigestSignFinal");
  }
  signature->resize(length);
  return true;
}

bool VerifyEcdsaP256Sha256(const EcP256PublicKey& key, const void* data, std::size_t size,
                           const EcP256Signature& signature, std::string* error) {
  auto fail = [error](const char* what) {
    std::string reason = OpenSslError(what);
    if (error) *error = reason;
    return false;
  };
  if (error) error->clear();
  ERR_clear_error();
  // The key as a SubjectPublicKeyInfo: the fixed header of an uncompressed
  // P-256 point, then the point.
  static const std::uint8_t kSpkiHeader[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  std::vector<std::uint8_t> spki(kSpkiHeader, kSpkiHeader + sizeof kSpkiHeader);
  spki.insert(spki.end(), key.begin(), key.end());
  const unsigned char* p = spki.data();
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pkey) {
    // Not a point of the curve: nothing it could have signed.
    ERR_clear_error();
    return false;
  }
  // OpenSSL takes the signature in its DER form.
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(ECDSA_SIG_new());
  if (!sig) return fail("ECDSA_SIG_new");
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return fail("ECDSA_SIG_set0");
  }
  unsigned char* der = nullptr;
  int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return fail("i2d_ECDSA_SIG");
  std::vector<std::uint8_t> der_signature(der, der + der_size);
  OPENSSL_free(der);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!context) return fail("EVP_MD_CTX_new");
  if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) {
    return fail("EVP_DigestVerifyInit");
  }
  int verdict = EVP_DigestVerify(context.get(), der_signature.data(), der_signature.size(),
                                 static_cast<const unsigned char*>(data), size);
  // 0 is a signature that does not match; a negative value a failure, which
  // counts as no match too (a malformed signature ends up here).
  ERR_clear_error();
  return verdict == 1;
}

}  // namespace lzelvo_setup
