#include "telemetry/sentry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/build_constants.h"
#include "platform/process.h"

namespace lzelvo_setup {
namespace {

using nlohmann::json;

TEST(SentryHashTest, IsFnv1a32OfTheBytes) {
  EXPECT_EQ(Sentry::Fnv1a32(""), 2166136261u);
  EXPECT_EQ(Sentry::Fnv1a32("abc"), 440920331u);
  EXPECT_EQ(Sentry::Fnv1a32("\xc3\xa9"), 513665217u);  // bytes, not characters
}

TEST(SentryEventTest, BodyIsCompactSortedAndComplete) {
  Sentry client("http://127.0.0.1:9/unused", "abc");
  const std::string body =
      client.BuildEvent("boom", 1529961600, "0123456789abcdef0123456789abcdef");
  const json event = json::parse(body);
  // nlohmann's objects are sorted maps: a sorted, compact body reads back
  // into exactly the same text.
  EXPECT_EQ(event.dump(), body);
  EXPECT_EQ(body.find('\n'), std::string::npos);

  EXPECT_EQ(event["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(event["logger"], "logger");
  EXPECT_EQ(event["platform"], "c");
  EXPECT_EQ(event["release"], "3.0.2");
  EXPECT_EQ(event["sdk"], json({{"name", "sentry-launcherzelvo-setup"}, {"version", "1.0.0"}}));
  EXPECT_TRUE(event["sentry.interfaces.Breadcrumbs"].is_null());
  EXPECT_EQ(event["sentry.interfaces.Message"], json({{"message", "boom"}}));
  EXPECT_EQ(event["timestamp"], "1529961600");
  EXPECT_EQ(event["user"], json({{"id", "440920331"}, {"username", "abc"}}));
  EXPECT_TRUE(event["tags"]["os.version"].is_string());
  EXPECT_FALSE(event["tags"]["os.version"].get<std::string>().empty());
  EXPECT_TRUE(event["tags"]["os.version.bit"] == "64" || event["tags"]["os.version.bit"] == "32");
  EXPECT_EQ(event.size(), 10u);  // no "level" or anything else
}

// The platform layer does not know this client: its breadcrumbs arrive through
// the sink this library installs when it is linked in.
TEST(SentryBreadcrumbTest, PlatformBreadcrumbsReachTheErrorReports) {
  try {
    KillProcess("lz-no-such-program.exe");
  } catch (...) {
    // Whether there was anything to end does not matter here.
  }
  bool found = false;
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    if (crumb.category == "Process" && crumb.message == "Kill: lz-no-such-program.exe")
      found = true;
  }
  EXPECT_TRUE(found);
}

TEST(SentryEventTest, AuthHeaderCarriesKeysAndTimestamp) {
  EXPECT_EQ(Sentry::AuthHeader(1529961600),
            std::string("X-Sentry-Auth: Sentry sentry_version=7,sentry_timestamp=1529961600,"
                        "sentry_key=") +
                kSentryPublicKey + ",sentry_secret=" + kSentrySecretKey +
                ",sentry_client=launcherzelvo-setup/1.0");
}

}  // namespace
}  // namespace lzelvo_setup
