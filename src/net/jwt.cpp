#include "net/jwt.h"

#include <cstdint>
#include <vector>

#include "platform/crypto.h"

namespace lzelvo_setup {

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
  std::string signing_input = Base64UrlEncode(header_json) + "." + Base64UrlEncode(claims_json);
  std::vector<std::uint8_t> signature;
  if (!SignRsaSha256(private_key_pem, signing_input.data(), signing_input.size(), &signature,
                     error)) {
    return std::string();
  }
  return signing_input + "." + Base64UrlEncode(signature.data(), signature.size());
}

}  // namespace lzelvo_setup
