// The crash dump's upload to the error-tracking service's minidump endpoint.
#include "net/crash_upload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "base/build_constants.h"
#include "support/local_services.h"
#include "support/test_env.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {
namespace {

using test_support::LocalServices;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

class CrashUploadTest : public ::testing::Test {
 protected:
  CrashUploadTest() {
    settings_ = internal::MinidumpSettings::Defaults();
    settings_.url = services_.telemetry_url() + "/api/50/minidump/";
  }

  ScopedTestEnv env_;
  LocalServices services_;
  std::unique_ptr<HttpWorker> worker_holder_ = std::make_unique<HttpWorker>();
  HttpWorker& worker_ = *worker_holder_;
  internal::MinidumpSettings settings_;
};

TEST_F(CrashUploadTest, SendsTheDumpWithThePublicKeyOnly) {
  // Bytes that a multipart body must carry unchanged: line breaks, a
  // boundary-like line and every byte value.
  std::string dump = "MDMP\r\n--boundary\r\n";
  for (int i = 0; i < 256 * 40; ++i) dump += static_cast<char>(i & 0xff);
  const std::string file = env_.root() + "/0123abcd.dmp";
  WriteFile(file, dump);

  const std::string id = internal::UploadMinidump(worker_, file, settings_);
  ASSERT_EQ(id.size(), 32u) << id;

  const auto received = services_.Minidumps();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].event_id, id);
  EXPECT_EQ(received[0].filename, "0123abcd.dmp");
  EXPECT_EQ(received[0].body, dump);
  EXPECT_EQ(nlohmann::json::parse(received[0].fields.at("sentry"))["release"], kSetupVersion);
  // The request carries the public key and nothing that opens more.
  const auto requests = services_.Requests("/api/50/minidump/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, std::string("sentry_key=") + kSentryPublicKey);
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  EXPECT_EQ(requests[0].headers.count("x-sentry-auth"), 0u);
  EXPECT_EQ(requests[0].body.find(kSentrySecretKey), std::string::npos);
}

TEST_F(CrashUploadTest, FailuresGiveNothingAndNeverThrow) {
  const std::string file = env_.root() + "/dump.dmp";
  WriteFile(file, "MDMP");
  struct Case {
    const char* name;
    std::string file;
    internal::MinidumpSettings settings;
  } cases[] = {
      {"a wrong public key", file, {settings_.url, "0000"}},
      {"plain HTTP", file, {services_.http_url() + "/api/50/minidump/", settings_.public_key}},
      {"no such file", env_.root() + "/absent.dmp", settings_},
      {"no service", file, {"https://127.0.0.1:1/api/50/minidump/", settings_.public_key}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::UploadMinidump(worker_, c.file, c.settings), "") << c.name;
  }
  EXPECT_TRUE(services_.Minidumps().empty());
}

}  // namespace
}  // namespace lzelvo_setup
