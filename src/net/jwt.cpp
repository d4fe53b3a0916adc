#include "net/jwt.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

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

// The reason of the oldest error on OpenSSL's queue (the queue is cleared).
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

std::string Base64UrlEncode(const void* data, size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto* in = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    unsigned v = in[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string SignJwtRs256(const std::string& header_json, const std::string& claims_json,
                         const std::string& private_key_pem, std::string* error) {
  auto fail = [error](const char* what) {
    std::string reason = OpenSslError(what);
    if (error) *error = reason;
    return std::string();
  };
  ERR_clear_error();
  if (private_key_pem.empty()) {
    if (error) *error = "no private key";
    return std::string();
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
    return std::string();
  }

  std::string signing_input = Base64UrlEncode(header_json) + "." + Base64UrlEncode(claims_json);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return fail("EVP_MD_CTX_new");
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return fail("EVP_DigestSignInit");
  }
  if (EVP_DigestSignUpdate(ctx.get(), signing_input.data(), signing_input.size()) != 1) {
    return fail("EVP_DigestSignUpdate");
  }
  size_t length = 0;
  if (EVP_DigestSignFinal(ctx.get(), nullptr, &length) != 1) return fail("EVP_DigestSignFinal");
  std::vector<unsigned char> signature(length);
  if (EVP_DigestSignFinal(ctx.get(), signature.data(), &length) != 1) {
    return fail("EVP_DigestSignFinal");
  }
  return signing_input + "." + Base64UrlEncode(signature.data(), length);
}

}  // namespace lzelvo_setup
