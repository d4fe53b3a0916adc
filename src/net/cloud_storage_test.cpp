#include "net/cloud_storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/build_constants.h"
#include "net/jwt.h"
#include "support/local_services.h"
#include "support/test_env.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {
namespace {

using test_support::LocalServices;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

const std::string kPkiDir = LZ_PKI_DIR;

// The assertion of a recorded token request's form body.
std::string AssertionOf(const std::string& body) {
  const std::string marker = "&assertion=";
  std::size_t at = body.find(marker);
  return at == std::string::npos ? std::string() : body.substr(at + marker.size());
}

// Runs the independent PyJWT check on `token`; "ok" or the problem. `scratch`
// is a folder for the token and the check's output.
std::string CheckWithPyJwt(const std::string& token, const internal::StorageSettings& s,
                           const std::string& scratch) {
  WriteFile(scratch + "/token", token);
  std::string command = "/usr/bin/python3 '" + std::string(LZ_SOURCE_DIR) +
                        "/src/net/jwt_check.py' '" + kPkiDir + "/sa_pub.pem' '" + s.audience +
                        "' '" + s.email + "' '" + s.scope + "' < '" + scratch + "/token' > '" +
                        scratch + "/check' 2>&1";
  std::system(command.c_str());
  std::string output = ReadFile(scratch + "/check");
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

bool HasBreadcrumbStartingWith(const std::string& prefix) {
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    if (crumb.category == "Firebase" && crumb.message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class CloudStorageTest : public ::testing::Test {
 protected:
  CloudStorageTest() {
    settings_ = internal::StorageSettings::Defaults();
    settings_.token_url = services_.https_url() + "/oauth2/v4/token";
    settings_.private_key_pem = ReadFile(kPkiDir + "/sa_key.pem");
    std::string base = kStorageBaseUrl;
    settings_.storage_base_url = services_.https_url() + base.substr(base.find("/v0/b/"));
  }

  ScopedTestEnv env_;
  LocalServices services_;
  // Held by pointer: HttpWorker's destructor may throw, a fixture's may not.
  std::unique_ptr<HttpWorker> worker_holder_ = std::make_unique<HttpWorker>();
  HttpWorker& worker_ = *worker_holder_;
  internal::StorageSettings settings_;
};

// PyJWT refuses an expired token, so the exact texts for a fixed time are
// checked here and the signature on a current token below.
TEST_F(CloudStorageTest, AssertionHoldsExactlyTheHeaderAndClaims) {
  std::string token = internal::MakeAssertion(settings_, 1700000000);
  std::size_t first = token.find('.');
  std::size_t second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token.substr(0, first), Base64UrlEncode(R"({"alg":"RS256","typ":"JWT"})"));
  std::string claims = std::string(R"({"aud":")") + settings_.audience +
                       R"(","exp":1700003500,"iat":1700000000,"iss":")" + settings_.email +
                       R"(","scope":")" + settings_.scope + R"("})";
  EXPECT_EQ(token.substr(first + 1, second - first - 1), Base64UrlEncode(claims));
  EXPECT_EQ(internal::TokenRequestBody("a.b.c"),
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=a.b.c");
}

TEST_F(CloudStorageTest, TokenRequestCarriesAnAssertionThatChecksOut) {
  std::string token = internal::RequestAccessToken(worker_, settings_);
  EXPECT_FALSE(token.empty());
  auto requests = services_.Requests("/oauth2/v4/token");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].headers["content-length"], std::to_string(requests[0].body.size()));
  std::string assertion = AssertionOf(requests[0].body);
  EXPECT_EQ(CheckWithPyJwt(assertion, settings_, env_.tmp()), "ok");
  // The token never reaches the log.
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    EXPECT_EQ(crumb.message.find(token), std::string::npos);
    EXPECT_EQ(crumb.message.find(assertion), std::string::npos);
  }
}

TEST_F(CloudStorageTest, UploadStreamsTheFileAndBuildsTheDownloadLink) {
  std::string dump(300000, '\0');
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<char>(i * 7);
  std::string file = env_.tmp() + "/1a2b.dmp";
  WriteFile(file, dump);

  std::string url = internal::UploadToStorage(worker_, file, settings_);
  auto objects = services_.StoredObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects.begin()->first.substr(objects.begin()->first.find('/') + 1), "1a2b.dmp");
  EXPECT_EQ(objects.begin()->second, dump);

  auto uploads = services_.Requests("/v0/b/");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].method, "POST");
  EXPECT_EQ(uploads[0].headers["content-type"], "application/octet-stream");
  EXPECT_EQ(uploads[0].headers["content-length"], std::to_string(dump.size()));
  ASSERT_EQ(uploads[0].headers["authorization"].rfind("Bearer ya29.", 0), 0u);

  // The link: base URL, the name, and the download token as the service gave it.
  std::string prefix = settings_.storage_base_url + "1a2b.dmp?alt=media&token=";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  std::string download_token = url.substr(prefix.size());
  EXPECT_EQ(download_token.size(), 36u);  // a UUID text
  auto fetched = std::make_shared<std::string>();
  HttpWorker::Status status =
      worker_
          .get(
              url, {},
              [fetched](const char* data, std::size_t size) { fetched->append(data, size); },
              nullptr)
          .get();
  EXPECT_EQ(status.http_code, 200);
  EXPECT_EQ(*fetched, dump);
}

TEST_F(CloudStorageTest, ObjectNamesAreTheLastComponentEncoded) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"C:\\Users\\x\\AppData\\0123abcd.dmp", "0123abcd.dmp"},
      {"/home/x/.local/share/zelvo/launcher_en/0123abcd.dmp", "0123abcd.dmp"},
      {"plain.dmp", "plain.dmp"},
      {"dir\\a b?c#d%.dmp", "a%20b%3Fc%23d%25.dmp"},
      {"dir/\xc3\xa9.dmp", "%C3%A9.dmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::ObjectName(c.file), c.name) << c.file;
}

// Every failure gives an empty link and a breadcrumb, never an exception.
TEST_F(CloudStorageTest, FailuresGiveAnEmptyLink) {
  std::string file = env_.tmp() + "/abcd.dmp";
  WriteFile(file, "dump");

  internal::StorageSettings no_key = settings_;
  no_key.private_key_pem.clear();
  EXPECT_EQ(internal::UploadToStorage(worker_, file, no_key), "");
  EXPECT_TRUE(services_.Requests("/oauth2/").empty()) << "no request without a key";
  EXPECT_TRUE(HasBreadcrumbStartingWith("Upload is off"));

  internal::StorageSettings bad_key = settings_;
  bad_key.private_key_pem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  EXPECT_EQ(internal::UploadToStorage(worker_, file, bad_key), "");

  internal::StorageSettings wrong_scope = settings_;  // the service refuses the assertion
  wrong_scope.scope = "https://example.invalid/other";
  EXPECT_EQ(internal::UploadToStorage(worker_, file, wrong_scope), "");
  EXPECT_TRUE(HasBreadcrumbStartingWith("Token request failed: HTTP 400 invalid_scope"));

  services_.SetFault(R"({"kind": "html_error", "path": "/oauth2/"})");
  EXPECT_EQ(internal::RequestAccessToken(worker_, settings_), "");

  EXPECT_EQ(internal::UploadObject(worker_, file, "not-a-token", settings_), "");
  EXPECT_TRUE(HasBreadcrumbStartingWith("Upload failed: abcd.dmp, HTTP 401"));

  EXPECT_EQ(internal::UploadToStorage(worker_, env_.tmp() + "/absent.dmp", settings_), "");

  internal::StorageSettings plain = settings_;  // never in the clear
  plain.storage_base_url = services_.http_url() + "/v0/b/x/o/";
  std::string token = internal::RequestAccessToken(worker_, settings_);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(internal::UploadObject(worker_, file, token, plain), "");
  EXPECT_TRUE(services_.Requests("/v0/b/x/").empty());

  services_.SetNetworkDown(true);
  EXPECT_EQ(internal::UploadToStorage(worker_, file, settings_), "");
  services_.SetNetworkDown(false);
  EXPECT_TRUE(services_.StoredObjects().empty());
}

}  // namespace
}  // namespace lzelvo_setup
