// A compact RS256 JSON Web Token (JWS compact serialisation) signed with an
// RSA private key (platform/crypto.h). Used for the service-account login of the
// crash-dump upload.
#pragma once

#include <cstddef>
#include <string>

namespace lzelvo_setup {

// base64url of `size` bytes at `data`, without padding.
std::string Base64UrlEncode(const void* data, size_t size);
inline std::string Base64UrlEncode(const std::string& bytes) {
  return Base64UrlEncode(bytes.data(), bytes.size());
}

// base64url(header_json) + "." + base64url(claims_json) + "." + base64url of
// the RSASSA-PKCS1-v1_5 SHA-256 signature over the first two parts. The JSON
// texts are used exactly as given. `private_key_pem` is an RSA private key in
// PEM form (PKCS#8 or PKCS#1, unencrypted).
//
// Returns the empty string when the key cannot be read, is not an RSA key or
// the signing fails; `error` (when given) then receives the reason. The
// key is never written anywhere.
std::string SignJwtRs256(const std::string& header_json, const std::string& claims_json,
                         const std::string& private_key_pem, std::string* error = nullptr);

}  // namespace lzelvo_setup
