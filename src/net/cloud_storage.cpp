/*
 * Gets an access token and uploads one file with it, returning a download link, or "" on any
 * failure. RequestAccessToken signs a claims object with the settings' private key and posts it as
 * a form body to the token URL. UploadObject then sends the file's bytes to the storage base URL
 * with that token as the bearer. Each failure is logged as a breadcrumb and caught, never thrown.
 * The public functions at the end run the same steps with StorageSettings::Defaults().
 */
#include "net/cloud_storage.h"

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/string_util.h"
#include "net/crash_upload.h"
#include "net/jwt.h"
#include "platform/folders.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

// The breadcrumb category for every message this file writes.
constexpr char kCategory[] = "Firebase";
// Seconds from "iat" to "exp" in the assertion: with std::time giving 1000, "exp" is 4500.
constexpr std::int64_t kTokenLifetime = 3500;

// The assertion, the token and the dump never travel in the clear.
HttpWorker::Options TransferOptions() { return internal::CrashTransferOptions(); }

// The string value of `key` in the JSON object `text`, or "" when the text is
// not such an object.
std::string StringField(const std::string& text, const char* key) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
  // malformed text also yields "".
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return std::string();
  auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return std::string();
  return it->get<std::string>();
}

// Says what went wrong with an exchange, without the body's secrets: the
// transfer's failure, or the HTTP status and the service's "error" text.
std::string DescribeFailure(const HttpWorker::Status& status, const std::string& body) {
  // A transfer failure wins, and the body is ignored; only a finished exchange reports its HTTP
  // status.
  if (status.code != 0) return "code " + std::to_string(status.code) + " " + status.message;
  std::string text = "HTTP " + std::to_string(status.http_code);
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_object() && document.contains("error")) {
    // "error" may be a string or an object with a string "message"; any other shape leaves just
    // "HTTP 403", for example.
    const nlohmann::json& error = document["error"];
    if (error.is_string()) {
      text += " " + error.get<std::string>();
    } else if (error.is_object() && error.contains("message") && error["message"].is_string()) {
      text += " " + error["message"].get<std::string>();
    }
  }
  return text;
}

}  // namespace

namespace internal {

// Every field comes from build constants; the audience is the token URL itself.
StorageSettings StorageSettings::Defaults() {
  StorageSettings settings;
  settings.token_url = kOAuthTokenUrl;
  settings.audience = kOAuthTokenUrl;
  settings.scope = kOAuthScope;
  settings.email = kServiceAccountEmail;
  settings.private_key_pem = kServiceAccountKey;
  settings.storage_base_url = kStorageBaseUrl;
  return settings;
}

// RequestAccessToken treats an empty result as a signing failure and logs what was left in *error.
std::string MakeAssertion(const StorageSettings& settings, std::int64_t now, std::string* error) {
  // nlohmann::json keeps object keys sorted, and dump() is compact.
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  // "exp" is `now` plus kTokenLifetime, and "iat" is `now`.
  nlohmann::json claims = {
      {"aud", settings.audience}, {"exp", now + kTokenLifetime}, {"iat", now},
      {"iss", settings.email},    {"scope", settings.scope},
  };
  return SignJwtRs256(header.dump(), claims.dump(), settings.private_key_pem, error);
}

// The assertion is appended as it is, after the fixed grant_type field.
std::string TokenRequestBody(const std::string& assertion) {
  return "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + assertion;
}

// Only the last path component, percent-encoded, names the object; UploadObject refuses an empty
// name.
std::string ObjectName(const std::string& file) { return PercentEncode(PathFileName(file)); }

// Returns "" for no key, a failed signature, a failed transfer or an answer without
// "access_token".
std::string RequestAccessToken(HttpWorker& worker, const StorageSettings& settings) {
  try {
    // With no key, nothing is sent: the caller gets "" and uploads nothing.
    if (settings.private_key_pem.empty()) {
      sentry().breadcrumb_writer(kCategory)
          << "Upload is off: this build has no service-account key";
      return std::string();
    }
    std::string reason;
    std::string assertion =
        MakeAssertion(settings, static_cast<std::int64_t>(std::time(nullptr)), &reason);
    if (assertion.empty()) {
      sentry().breadcrumb_writer(kCategory) << "Cannot sign the token request: " << reason;
      return std::string();
    }
    std::string body = TokenRequestBody(assertion);
    std::list<std::string> headers = {
        "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: " + std::to_string(body.size()),
    };
    // The body callback holds a shared pointer to the buffer, so the buffer lives as long as the
    // callback does; .get() waits for the exchange before the buffer is read.
    auto answer = std::make_shared<std::string>();
    HttpWorker::Status status =
        worker
            .post(
                settings.token_url, body, headers,
                [answer](const char* data, std::size_t size) { answer->append(data, size); },
                TransferOptions())
            .get();
    // An answer that is not a JSON object, or has no string "access_token", gives an empty token
    // and is logged with its status.
    std::string token = status.code == 0 ? StringField(*answer, "access_token") : std::string();
    if (token.empty()) {
      sentry().breadcrumb_writer(kCategory)
          << "Token request failed: " << DescribeFailure(status, *answer);
    }
    return token;
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Token request failed: " << e.what();
  } catch (...) {
    sentry().breadcrumb_writer(kCategory) << "Token request failed";
  }
  return std::string();
}

std::string UploadObject(HttpWorker& worker, const std::string& file, const std::string& token,
                         const StorageSettings& settings) {
  try {
    std::string name = ObjectName(file);
    if (name.empty()) {
      sentry().breadcrumb_writer(kCategory) << "Upload failed: no file name in " << file;
      return std::string();
    }
    // The read callback holds a shared pointer to the stream, so the stream stays open while the
    // worker pulls bytes from it.
    auto in = std::make_shared<std::ifstream>(FileSystemPath(file), std::ios::binary);
    if (!*in) {
      sentry().breadcrumb_writer(kCategory) << "Upload failed: cannot open " << file;
      return std::string();
    }
    // Measures the file by seeking to its end and back to the start, so the reads begin at byte 0.
    in->seekg(0, std::ios::end);
    std::streamoff size = in->tellg();
    in->seekg(0, std::ios::beg);
    // A negative tellg means measuring failed; the size must also fit in the int that upload
    // takes.
    if (size < 0 || size > INT_MAX || !*in) {
      sentry().breadcrumb_writer(kCategory) << "Upload failed: cannot measure " << file;
      return std::string();
    }

    std::string url = settings.storage_base_url + name;
    std::list<std::string> headers = {
        "Authorization: Bearer " + token,
        "Content-Type: application/octet-stream",
    };
    auto answer = std::make_shared<std::string>();
    HttpWorker::Status status =
        worker
            .upload(
                url, static_cast<int>(size), headers,
                [in](char* buffer, std::size_t capacity) -> std::size_t {
                  // Returns the bytes actually read: fewer than `capacity` on the last read, 0 at
                  // end of file.
                  in->read(buffer, static_cast<std::streamsize>(capacity));
                  return static_cast<std::size_t>(in->gcount());
                },
                [answer](const char* data, std::size_t length) { answer->append(data, length); },
                TransferOptions())
            .get();
    // Success is judged by a string "downloadTokens" in the answer, not by the HTTP status alone.
    std::string download_token =
        status.code == 0 ? StringField(*answer, "downloadTokens") : std::string();
    if (download_token.empty()) {
      sentry().breadcrumb_writer(kCategory)
          << "Upload failed: " << name << ", " << DescribeFailure(status, *answer);
      return std::string();
    }
    sentry().breadcrumb_writer(kCategory) << "Uploaded " << name << " (" << size << " bytes)";
    // The link is the object URL with alt=media and the download token as its query.
    return url + "?alt=media&token=" + download_token;
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Upload failed: " << e.what();
  } catch (...) {
    sentry().breadcrumb_writer(kCategory) << "Upload failed";
  }
  return std::string();
}

std::string UploadToStorage(HttpWorker& worker, const std::string& file,
                            const StorageSettings& settings) {
  // No token means no upload is tried; RequestAccessToken has already logged why.
  std::string token = RequestAccessToken(worker, settings);
  if (token.empty()) return std::string();
  return UploadObject(worker, file, token, settings);
}

}  // namespace internal

// These wrappers take the build's defaults and otherwise match their internal counterparts.
std::string UploadToStorage(HttpWorker& worker, const std::string& file) {
  return internal::UploadToStorage(worker, file, internal::StorageSettings::Defaults());
}

std::string RequestAccessToken(HttpWorker& worker) {
  return internal::RequestAccessToken(worker, internal::StorageSettings::Defaults());
}

std::string UploadObject(HttpWorker& worker, const std::string& file, const std::string& token) {
  return internal::UploadObject(worker, file, token, internal::StorageSettings::Defaults());
}

}  // namespace lzelvo_setup
