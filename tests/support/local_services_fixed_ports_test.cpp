// The local services on the build's fixed ports answer at the build's own
// service addresses and accept what the build's settings produce.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/build_constants.h"
#include "support/fetch.h"
#include "support/local_services.h"

namespace lzelvo_setup {
namespace test_support {
namespace {

// The transfers of this file trust the build's own CA setting, as the program does.
Fetched BuildFetch(const std::string& url, const std::string& post = "",
                   const std::vector<std::string>& header_lines = {}) {
  // Trusts kCaBundle, the CA setting the program itself uses, rather than services.ca_path(), so a
  // pass shows the build's own trust setting accepts the local HTTPS listener.
  return Fetch(url, kCaBundle, post, header_lines);
}

std::string Base64Url(const std::string& in) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, hence the
  // extra byte: 5 input bytes need 4 * ((5 + 2) / 3) + 1 = 9.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  // n counts the characters without the NUL, so the string ends at the last base64 character.
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The padding is stripped and '+' and '/' are swapped for '-' and '_', which gives the unpadded
  // base64url a JWT uses; 5 bytes give "xxxxxxx=" and end as 7 characters.
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// An RS256 JWT over `claims`, signed with the build's service-account key.
std::string SignWithBuildKey(const nlohmann::json& claims) {
  // The signing input is header and claims, each base64url-encoded and joined by a dot;
  // claims.dump() gives compact JSON.
  std::string input = Base64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + Base64Url(claims.dump());
  // A length of -1 makes the BIO read up to the terminating NUL, so kServiceAccountKey must be
  // NUL-terminated PEM text.
  BIO* bio = BIO_new_mem_buf(kServiceAccountKey, -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // An empty result marks an unreadable key; the token test asserts on it.
  if (key == nullptr) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = 0;
  std::string signature;
  // The first EVP_DigestSign call, with no output buffer, only reports an upper bound for the
  // signature size; the second writes the signature and sets size to its actual length.
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) == 1) {
    signature.resize(size);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    signature.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // Compact form: header.claims.signature.
  return input + "." + Base64Url(signature);
}

TEST(LocalServicesFixedPortsTest, BuildAddressesReachTheServices) {
  LocalServicesOptions options;
  options.fixed_ports = true;
  LocalServices services(options);
  // The descriptor and game-meta addresses of the build resolve to these files; the other
  // addresses answer 200 without one.
  services.PutFile("game-center_en/setup_desc.json", "{}");
  services.PutFile(std::string("launcher_test/meta/") + kGameMetaFileName, R"({"size_install":7})");

  for (const char* url : {kProbeUrl, kLicenseUrl, kDescriptorUrl, kGameMetaUrl, kApiBaseUrl}) {
    Fetched got = BuildFetch(url);
    EXPECT_EQ(got.rc, CURLE_OK) << url << ": " << curl_easy_strerror(got.rc);
    EXPECT_EQ(got.status, 200) << url;
  }
  // The meta address serves the file's bytes unchanged.
  EXPECT_EQ(BuildFetch(kGameMetaUrl).body, R"({"size_install":7})");
  EXPECT_EQ(BuildFetch(kEventsUrl, "type=events&event_type=x").status, 200);
  // Only the POST is recorded under "/events", so none of the earlier GETs has a path starting
  // with it.
  EXPECT_EQ(services.Requests("/events").size(), 1u);
}

TEST(LocalServicesFixedPortsTest, ErrorStoreAcceptsTheBuildKeys) {
  LocalServicesOptions options;
  options.fixed_ports = true;
  LocalServices services(options);
  // The store accepts the request only with the build's public and secret keys in this header, and
  // answers with the event_id echoed as "id".
  std::string auth = std::string("X-Sentry-Auth: Sentry sentry_version=7,sentry_timestamp=1,") +
                     "sentry_key=" + kSentryPublicKey + ",sentry_secret=" + kSentrySecretKey +
                     ",sentry_client=launcherzelvo-setup/1.0";
  Fetched got = BuildFetch(kSentryStoreUrl, R"({"event_id":"0123456789abcdef0123456789abcdef"})",
                           {"Content-Type: application/json", auth});
  EXPECT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, R"({"id": "0123456789abcdef0123456789abcdef"})");
}

TEST(LocalServicesFixedPortsTest, TokenAndUploadAcceptTheBuildServiceAccount) {
  if (kServiceAccountKey[0] == '\0') GTEST_SKIP() << "this build has no service-account key";
  LocalServicesOptions options;
  options.fixed_ports = true;
  LocalServices services(options);
  // The claims run for 3500 seconds after iat and name the token endpoint as audience and the
  // service-account e-mail as issuer, all taken from the build.
  long now = static_cast<long>(std::time(nullptr));
  nlohmann::json claims = {{"aud", kOAuthTokenUrl},
                           {"exp", now + 3500},
                           {"iat", now},
                           {"iss", kServiceAccountEmail},
                           {"scope", kOAuthScope}};
  std::string jwt = SignWithBuildKey(claims);
  ASSERT_FALSE(jwt.empty());
  // The JWT-bearer grant goes as a form body with the grant type percent-encoded; .at() below
  // throws when the answer lacks access_token.
  Fetched token = BuildFetch(
      kOAuthTokenUrl,
      "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + jwt,
      {"Content-Type: application/x-www-form-urlencoded"});
  ASSERT_EQ(token.status, 200) << token.body;
  std::string access = nlohmann::json::parse(token.body).at("access_token").get<std::string>();

  // The upload sends the access token as a Bearer header; its JSON answer carries the download
  // token that the GET with alt=media must present to read the bytes back.
  Fetched upload =
      BuildFetch(std::string(kStorageBaseUrl) + "1a2b.dmp", "MDMP-bytes",
                 {"Authorization: Bearer " + access, "Content-Type: application/octet-stream"});
  ASSERT_EQ(upload.status, 200) << upload.body;
  std::string download_token =
      nlohmann::json::parse(upload.body).at("downloadTokens").get<std::string>();
  EXPECT_EQ(
      BuildFetch(std::string(kStorageBaseUrl) + "1a2b.dmp?alt=media&token=" + download_token).body,
      "MDMP-bytes");
  EXPECT_EQ(services.StoredObjects().size(), 1u);
}

}  // namespace
}  // namespace test_support
}  // namespace lzelvo_setup
