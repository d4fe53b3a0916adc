// The descriptor's signature, expiry and version, read alone and as
// FetchDescriptor checks them against the local services.
#include "net/descriptor_trust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "net/downloader.h"
#include "platform/folders.h"
#include "support/local_services.h"
#include "support/release_signing.h"
#include "support/test_env.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

using test_support::LocalServices;
using test_support::ScopedTestEnv;
using test_support::TestReleaseKey;

// Served under the local services' root; the signature is put at this path plus ".sig", and the
// fixture points descriptor_url at the HTTPS address of this path.
constexpr char kDescriptorPath[] = "game-center_en/setup_desc.json";
// An expiry far enough ahead that no run reaches it, so the cases that use it can fail only for
// the reason they test.
constexpr char kFuture[] = "2999-01-01T00:00:00Z";
// Already past, so CheckDescriptorExpiry refuses it; the same text is the one filled into the
// expected TextReleaseExpired detail.
constexpr char kPast[] = "2001-02-03T04:05:06Z";

// Trusts a test key's public half under `id`, as the build trusts its own keys; a PEM that does
// not parse fails the running test but still returns, with `key` left value-initialized.
TrustedKey Trusted(const std::string& id, const TestReleaseKey& key) {
  TrustedKey trusted;
  trusted.id = id;
  std::string error;
  EXPECT_TRUE(ParseEcP256PublicKeyPem(key.PublicKeyPem(), &trusted.key, &error)) << error;
  return trusted;
}

// A descriptor with a fixed url and size, the given version and a 64-character sha256; "expires"
// is added only when non-empty, so Descriptor(v, "") has no expiry field. The signature covers
// these exact bytes, trailing newline included.
std::string Descriptor(const std::string& version, const std::string& expires) {
  std::string text = R"({"url": "https://cdn.example/archives/l.7z", "size": 10, "version": ")" +
                     version + R"(", "sha256": ")" + std::string(64, 'a') + "\"";
  if (!expires.empty()) text += R"(, "expires": ")" + expires + "\"";
  return text + "}\n";
}

// The code and detail of the program's error `call` throws; code -1 when it
// throws none.
template <typename F>
std::pair<int, std::string> ErrorOf(F call) {
  // Only error::exception is caught: any other exception escapes and fails the test through gtest.
  try {
    call();
  } catch (const error::exception& e) {
    return {e.code, e.what()};
  }
  // -1 is not one of the program's error codes, so the tables use it to mean "accepted".
  return {-1, ""};
}

// Valid cases cover the epoch, a lower-case "z" and a leap day; invalid ones cover a non-leap
// century, month 13, the 31st of a 30-day month, hour 24, a blank instead of "T", an offset, a
// missing "Z" and empty text.
TEST(DescriptorTrust, ParsesUtcTimesOfOneFormOnly) {
  struct Case {
    const char* text;
    bool valid;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},          {"2001-02-03T04:05:06Z", true, 981173106},
      {"2024-02-29T23:59:59z", true, 1709251199},  // a leap day; "z" as "Z"
      {"2100-02-29T00:00:00Z", false, 0},          // 2100 is no leap year
      {"2026-13-01T00:00:00Z", false, 0},         {"2026-04-31T00:00:00Z", false, 0},
      {"2026-01-01T24:00:00Z", false, 0},         {"2026-01-01 00:00:00Z", false, 0},
      {"2026-01-01T00:00:00+00:00", false, 0},  // offsets are not taken
      {"2026-01-01T00:00:00", false, 0},          {"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, which no valid case expects, so a true result that leaves `seconds` unwritten
    // still fails.
    std::int64_t seconds = -1;
    EXPECT_EQ(ParseUtcTime(c.text, &seconds), c.valid) << c.text;
    // After a false result the value of `seconds` is not part of the contract, so it is checked
    // only for valid cases.
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

// "3.1.0-2" against "3.1.0-10" splits at "-" into parts 2 and 10, compared as numbers (as text "2"
// would sort after "10"); "3.1.0" against "3.1.0-1" compares a missing part as 0 with 1. The
// twenty-digit case needs the digit comparison to hold beyond any integer type.
TEST(DescriptorTrust, ComparesVersionsPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"3.1.0", "3.1.0", 0},
      {"3.1", "3.1.0", 0},
      {"3.10.0", "3.9.9", 1},
      {"3.1.0", "3.2", -1},
      {"10.0", "9.99", 1},
      {"3.01", "3.1", 0},
      {"3.1.0-2", "3.1.0-10", -1},
      {"3.1.0", "3.1.0-1", -1},
      {"3.1b", "3.1a", 1},
      {"", "0", 0},
      {"99999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    int result = CompareVersions(c.a, c.b);
    // CompareVersions promises only a sign, so (x > 0) - (x < 0) reduces any magnitude to -1, 0 or
    // 1 before comparing.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so every row also checks the reverse order.
    int reverse = CompareVersions(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(DescriptorTrust, RefusesOnlyAnOlderVersionThanTheInstalledOne) {
  // An empty installed version means nothing is installed, so any offer passes.
  EXPECT_EQ(ErrorOf([] { RefuseOlderThanInstalled("3.1.0", ""); }).first, -1);
  EXPECT_EQ(ErrorOf([] { RefuseOlderThanInstalled("3.1.0", "3.1.0"); }).first, -1);
  EXPECT_EQ(ErrorOf([] { RefuseOlderThanInstalled("3.2.0", "3.1.9"); }).first, -1);
  // The middle parts compare as numbers, 1 against 10, so the offer is older and refused.
  auto [code, detail] = ErrorOf([] { RefuseOlderThanInstalled("3.1.0", "3.10.0"); });
  EXPECT_EQ(code, error::kReleaseRefused);
  // The detail is TextReleaseOlder filled with the offered version first, then the installed one.
  EXPECT_EQ(detail, FillTexts(TextTable::Get(TextReleaseOlder), {"3.1.0", "3.10.0"}));
  // The user message built from the code and detail must carry the release-refused heading; the
  // looked-for wording is English.
  EXPECT_NE(
      error::exception(code, detail).UserMessage().find("The Vizo Zezori release was refused"),
      std::string::npos);
}

// Each invalid case changes one thing from the valid first one: a shorter signature, an empty or
// numeric key_id, no key_id, a character outside base64, an array instead of an object, or text
// that is not JSON.
TEST(DescriptorTrust, ReadsOnlyWellFormedSignatureFiles) {
  const std::string good = std::string(86, 'A') + "==";  // 64 zero bytes
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"key_id": "k", "signature": ")" + good + R"("})", true},
      {R"({"key_id": "k", "signature": ")" + std::string(84, 'A') + R"("})", false},  // 63 bytes
      {R"({"key_id": "", "signature": ")" + good + R"("})", false},
      {R"({"key_id": 7, "signature": ")" + good + R"("})", false},
      {R"({"signature": ")" + good + R"("})", false},
      {R"({"key_id": "k", "signature": "*)" + good.substr(1) + R"("})", false},
      {R"(["k", "sig"])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    // Declared anew for each case, so nothing from an earlier parse carries over.
    DescriptorSignature signature;
    EXPECT_EQ(ParseDescriptorSignature(c.text, &signature), c.valid) << c.text;
  }
}

// Each test gets its own environment, local HTTP/HTTPS services, HTTP worker, temporary folder and
// two freshly made release keys.
class FetchTrustTest : public ::testing::Test {
 protected:
  FetchTrustTest() {
    settings_ = DownloaderSettings::Defaults();
    // HTTPS, because FetchDescriptor asks for the descriptor with HttpsOnly options.
    settings_.descriptor_url = services_.https_url() + "/" + kDescriptorPath;
    // After a failed request DownloadWith probes this address; pointing it at the local services
    // keeps that probe off the real network.
    settings_.probe_url = services_.https_url() + "/";
    // A short connect timeout keeps a case that cannot connect from stalling the run.
    settings_.connect_timeout_ms = 2000;
    // FetchDescriptor writes the descriptor and its signature file into this folder.
    temp_ = env_.tmp() + "/run";
    EXPECT_TRUE(CreateDirectories(temp_));
  }

  ScopedTestEnv env_;
  LocalServices services_;
  // Declared before worker_, and members are built in declaration order, so the reference below
  // binds to a worker that already exists.
  std::unique_ptr<HttpWorker> worker_holder_ = std::make_unique<HttpWorker>();
  HttpWorker& worker_ = *worker_holder_;
  DownloaderSettings settings_;
  std::string temp_;
  // Two distinct keys: key_b_ signing under id "a" shows that the id alone does not make a
  // signature pass.
  TestReleaseKey key_a_, key_b_;
};

// One served descriptor and signature, one set of trusted keys, one verdict.
TEST_F(FetchTrustTest, RefusesEveryDescriptorItCannotTrust) {
  const std::string good = Descriptor("3.1.0", kFuture);
  std::string altered = good;
  // Turns the first "3.1.0" into "4.1.0" while the signature still covers `good`, so the bytes no
  // longer match.
  altered[altered.find("3.1.0")] = '4';  // the version changed after signing
  // The unknown-key text carries the id the signature file named.
  const std::string unknown = FillTitle(TextTable::Get(TextReleaseUnknownKey), "old-key");
  // Signed and unexpired but without "sha256", so the refusal comes from reading the descriptor,
  // with "sha256" as the detail.
  const std::string without_sha =
      R"({"url": "https://cdn.example/l.7z", "size": 10, "version": "3.1.0", "expires": ")" +
      std::string(kFuture) + "\"}";
  struct Case {
    const char* name;
    std::vector<TrustedKey> keys;
    std::string descriptor;
    std::string signature;  // "" = none served
    int code;               // -1 = accepted
    std::string detail;
  } cases[] = {
      {"signed by the trusted key",
       {Trusted("a", key_a_)},
       good,
       key_a_.SignatureFile("a", good),
       -1,
       ""},
      {"a byte changed after signing",
       {Trusted("a", key_a_)},
       altered,
       key_a_.SignatureFile("a", good),
       error::kReleaseRefused,
       TextTable::Get(TextReleaseAltered)},
      {"signed by another key under the trusted id",
       {Trusted("a", key_a_)},
       good,
       key_b_.SignatureFile("a", good),
       error::kReleaseRefused,
       TextTable::Get(TextReleaseAltered)},
      {"an unknown key id",
       {Trusted("a", key_a_)},
       good,
       key_a_.SignatureFile("old-key", good),
       error::kReleaseRefused,
       unknown},
      {"the new key during a rotation",
       {Trusted("a", key_a_), Trusted("b", key_b_)},
       good,
       key_b_.SignatureFile("b", good),
       -1,
       ""},
      {"the old key during a rotation",
       {Trusted("a", key_a_), Trusted("b", key_b_)},
       good,
       key_a_.SignatureFile("a", good),
       -1,
       ""},
      {"no signature",
       {Trusted("a", key_a_)},
       good,
       "",
       error::kReleaseRefused,
       TextTable::Get(TextReleaseUnsigned)},
      {"a signature file that does not read",
       {Trusted("a", key_a_)},
       good,
       "<html>",
       error::kReleaseRefused,
       FillTitle(TextTable::Get(TextReleaseUnknownKey), "?")},
      {"expired",
       {Trusted("a", key_a_)},
       Descriptor("3.1.0", kPast),
       key_a_.SignatureFile("a", Descriptor("3.1.0", kPast)),
       error::kReleaseRefused,
       FillTitle(TextTable::Get(TextReleaseExpired), kPast)},
      {"signed without an expiry",
       {Trusted("a", key_a_)},
       Descriptor("3.1.0", ""),
       key_a_.SignatureFile("a", Descriptor("3.1.0", "")),
       error::kInvalidDescriptor,
       "expires"},
      {"signed without a SHA-256",
       {Trusted("a", key_a_)},
       without_sha,
       key_a_.SignatureFile("a", without_sha),
       error::kInvalidDescriptor,
       "sha256"},
      {"unsigned in a build without keys", {}, Descriptor("3.1.0", ""), "", -1, ""},
      {"expired in a build without keys",
       {},
       Descriptor("3.1.0", kPast),
       "",
       error::kReleaseRefused,
       FillTitle(TextTable::Get(TextReleaseExpired), kPast)},
  };
  // Every case is served and fetched from scratch with its own keys; a default-constructed
  // Downloader is made per case from the current settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.PutFile(kDescriptorPath, c.descriptor);
    // The previous case may have served a signature; removing it here makes a case with an empty
    // signature get no file, which the server answers as absent.
    const std::string signature_file = services_.root() + "/" + kDescriptorPath + ".sig";
    std::remove(signature_file.c_str());
    if (!c.signature.empty()) services_.PutFile(std::string(kDescriptorPath) + ".sig", c.signature);
    settings_.trusted_keys = c.keys;
    // Clears the request log so the count at the end covers only this case's fetch.
    services_.ClearRequests();

    SetupDescriptor descriptor;
    auto [code, detail] =
        ErrorOf([&] { descriptor = Downloader(worker_, settings_).FetchDescriptor(temp_); });
    EXPECT_EQ(code, c.code) << detail;
    EXPECT_EQ(detail, c.detail);
    // A refused fetch leaves `descriptor` as constructed, so the version is checked only when
    // accepted.
    if (c.code == -1) {
      EXPECT_EQ(descriptor.version, "3.1.0");
    }
    // A build without keys does not ask for a signature.
    EXPECT_EQ(services_.Requests("/" + std::string(kDescriptorPath) + ".sig").size(),
              c.keys.empty() ? 0u : 1u);
  }
}

// A 503 on the signature path must surface as a server failure (kDownload), not as
// TextReleaseUnsigned: only 404 and 410 mean the server has no signature.
TEST_F(FetchTrustTest, ASignatureTheServerCannotDeliverIsNoMissingOne) {
  const std::string good = Descriptor("3.1.0", kFuture);
  services_.PutFile(kDescriptorPath, good);
  services_.PutFile(std::string(kDescriptorPath) + ".sig", key_a_.SignatureFile("a", good));
  settings_.trusted_keys = {Trusted("a", key_a_)};
  // The fault applies only to the signature's path, so the descriptor itself still arrives whole.
  services_.SetFault(
      R"({"kind": "status", "status": 503, "path": "/game-center_en/setup_desc.json.sig"})");
  auto [code, detail] = ErrorOf([&] { Downloader(worker_, settings_).FetchDescriptor(temp_); });
  EXPECT_EQ(code, error::kDownload);
  EXPECT_EQ(detail, FillTitle(TextTable::Get(TextServerUnavailable), "HTTP 503"));
}

// A key whose PEM does not read is left out by BuildTrustedKeys, so the count equals
// kReleaseKeyCount only when every key of the build reads.
TEST(DescriptorTrust, EveryKeyOfTheBuildReads) {
  // A test build trusts the key scripts/local_pki.sh made (LZ_RELEASE_KEYS).
  EXPECT_EQ(BuildTrustedKeys().size(), kReleaseKeyCount);
  // A test build must name at least one key, or every fetch above would take the path of a
  // developer build.
  EXPECT_GT(kReleaseKeyCount, 0u);
  // The start-up description names the keys by id, so the first id must appear in it.
  EXPECT_NE(DescribeReleaseTrust().find(kReleaseKeys[0].id), std::string::npos);
}

}  // namespace
}  // namespace lzelvo_setup
