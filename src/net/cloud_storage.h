// Upload of a crash dump to cloud storage with a service-account login.
//
// The program signs a JSON Web Token (RS256) with the service account's
// private key (kServiceAccountKey), trades it at the OAuth 2.0 token endpoint
// for an access token, and posts the file to the storage bucket with that
// token as a bearer credential. The answer's download token makes the link
// that the crash report carries.
//
// These run inside crash handling, so none of them throws: every failure
// (no key in this build, no connection, an error status, an answer without
// the expected key, a file that cannot be read) gives an empty result and one
// breadcrumb line in the category "Firebase". Neither the private key, the
// signed token nor the access token is ever written to the log.
#pragma once

#include <cstdint>
#include <string>

#include "http/http_worker.h"

namespace lzelvo_setup {

// RequestAccessToken, then UploadObject with that token. The download URL of
// the uploaded file, or "" on any failure (and when the build has no
// service-account key: upload is off). Blocks until done; the worker is the
// caller's.
std::string UploadToStorage(HttpWorker& worker, const std::string& file);

// A fresh access token for the service account, or "" on failure.
std::string RequestAccessToken(HttpWorker& worker);

// Posts the file's bytes (streamed, never read whole into memory) to
// kStorageBaseUrl + object name, where the object name is the part of `file`
// after its last "\\" or "/", percent-encoded. Returns that URL +
// "?alt=media&token=" + the answer's "downloadTokens", or "" on failure.
std::string UploadObject(HttpWorker& worker, const std::string& file, const std::string& token);

namespace internal {

// Who signs, for what, and where to: Defaults() gives the build's settings.
struct StorageSettings {
  std::string token_url;         // token endpoint the request goes to
  std::string audience;          // JWT "aud": the token endpoint's canonical URL
  std::string scope;             // OAuth scope
  std::string email;             // service-account e-mail, the JWT issuer
  std::string private_key_pem;   // PKCS#8 PEM; empty turns upload off
  std::string storage_base_url;  // ".../v0/b/<bucket>/o/"

  static StorageSettings Defaults();
};

// The signed assertion: header {"alg":"RS256","typ":"JWT"}, claims {"aud",
// "exp" = now + 3500, "iat" = now, "iss", "scope"}, both compact with sorted
// keys. One clock reading serves both times. "" when the key cannot sign;
// `error` then says why.
std::string MakeAssertion(const StorageSettings& settings, std::int64_t now,
                          std::string* error = nullptr);

// The token request's form body for `assertion`.
std::string TokenRequestBody(const std::string& assertion);

// The last path component of `file` (after the last "\\" or "/"),
// percent-encoded except for unreserved characters (RFC 3986).
std::string ObjectName(const std::string& file);

std::string RequestAccessToken(HttpWorker& worker, const StorageSettings& settings);
std::string UploadObject(HttpWorker& worker, const std::string& file, const std::string& token,
                         const StorageSettings& settings);
std::string UploadToStorage(HttpWorker& worker, const std::string& file,
                            const StorageSettings& settings);

}  // namespace internal

}  // namespace lzelvo_setup
