// The error-report client against the local error-tracking store.
#include "telemetry/sentry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/build_constants.h"
#include "support/local_services.h"
#include "support/test_env.h"
#include "telemetry/logging.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {
namespace {

using nlohmann::json;

// Path the client posts to and the local service records requests under; every assertion on the
// store filters by it.
constexpr const char kStorePath[] = "/api/50/store/";

// Each test gets a fresh environment, log file, local services and a client aimed at them; members
// are built in declaration order, so log_file_ and the service URL exist before they are used, and
// client_ is destroyed before services_.
class SentryServiceTest : public ::testing::Test {
 protected:
  SentryServiceTest() { ConfigureLogging(log_file_); }
  // A name without parameters empties the process-wide set again, so the token parsed in
  // UserTokenNeverLeavesThroughTheWriters does not mask text in later tests.
  ~SentryServiceTest() override { ParseSetupParameters("game-center_setup.exe"); }

  // Parses the body of each request the store recorded as one event.
  std::vector<json> PostedEvents() {
    std::vector<json> events;
    for (const test_support::RecordedRequest& r : services_.Requests(kStorePath)) {
      events.push_back(json::parse(r.body));
    }
    return events;
  }

  test_support::ScopedTestEnv env_;
  const std::string log_file_ = env_.root() + "/log.txt";
  test_support::LocalServices services_;
  // User name "abc" makes the reported user id "440920331", its Fnv1a32 hash.
  Sentry client_{services_.https_url() + kStorePath, "abc"};
};

TEST_F(SentryServiceTest, EventReachesTheStoreWithMatchingHeaders) {
  // The temporary writer finishes at the end of this statement, so the post is already queued when
  // WaitPending runs.
  client_.event_writer("Wizard") << "Install error: " << 42;
  client_.WaitPending();

  const std::vector<test_support::RecordedRequest> requests = services_.Requests(kStorePath);
  ASSERT_EQ(requests.size(), 1u);
  const test_support::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  const json event = json::parse(r.body);
  EXPECT_EQ(event["sentry.interfaces.Message"]["message"], "Install error: 42");
  // With no breadcrumbs BuildEvent leaves this field as JSON null, not an empty array.
  EXPECT_TRUE(event["sentry.interfaces.Breadcrumbs"].is_null());
  EXPECT_EQ(event["user"]["id"], "440920331");
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);

  // send_event uses one timestamp for both the body and the auth header, so the header must carry
  // the body's value.
  const std::string timestamp = event["timestamp"];
  // Header names are looked up in lower case, and the "X-Sentry-Auth: " prefix of AuthHeader is
  // the name, not part of the value.
  EXPECT_EQ(r.headers.at("x-sentry-auth"),
            std::string("Sentry sentry_version=7,sentry_timestamp=") + timestamp +
                ",sentry_key=" + kSentryPublicKey + ",sentry_secret=" + kSentrySecretKey +
                ",sentry_client=launcherzelvo-setup/1.0");
  EXPECT_EQ(r.headers.at("user-agent"), "sentry-zelvo-cpp");
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));

  // The category goes into the log line only.
  EXPECT_NE(test_support::ReadFile(log_file_).find(" ERROR [Wizard] Install error: 42\n"),
            std::string::npos);
}

// Breadcrumbs are never cleared, so the second event repeats the first event's two breadcrumbs and
// adds the one written between the events.
TEST_F(SentryServiceTest, EventsCarryEveryBreadcrumbSoFar) {
  client_.breadcrumb_writer("Main") << "Init: " << kSetupVersion;
  client_.breadcrumb_writer("Wizard") << "Page: start";
  client_.event_writer("Wizard") << "first";
  client_.breadcrumb_writer("Downloader") << "Download: descriptor";
  client_.event_writer("Installer") << "second";
  client_.WaitPending();

  const std::vector<json> events = PostedEvents();
  ASSERT_EQ(events.size(), 2u);
  const json& first = events[0]["sentry.interfaces.Breadcrumbs"];
  const json& second = events[1]["sentry.interfaces.Breadcrumbs"];
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(first[0]["category"], "Main");
  EXPECT_EQ(first[0]["message"], "Init: 3.0.2");
  EXPECT_EQ(first[0]["type"], "default");
  EXPECT_TRUE(first[0]["timestamp"].is_number_integer());
  EXPECT_EQ(second[2]["category"], "Downloader");
  EXPECT_EQ(second[2]["message"], "Download: descriptor");
  // Events do not become breadcrumbs.
  EXPECT_EQ(client_.breadcrumbs_snapshot().size(), 3u);
}

// A writer never written to, an empty C string and an empty std::string all leave empty text,
// which the LineWriter destructor ignores: no log line, no breadcrumb, no post.
TEST_F(SentryServiceTest, EmptyLinesLeaveNoTrace) {
  { Sentry::LineWriter unused = client_.breadcrumb_writer("Main"); }
  client_.breadcrumb_writer("Main") << "";
  client_.event_writer("Main") << std::string();
  client_.WaitPending();

  EXPECT_TRUE(client_.breadcrumbs_snapshot().empty());
  EXPECT_TRUE(services_.Requests(kStorePath).empty());
  EXPECT_EQ(test_support::ReadFile(log_file_), "");
}

// The token handed to the launcher never reaches the log, a breadcrumb or an
// error event, whatever the caller writes.
TEST_F(SentryServiceTest, UserTokenNeverLeavesThroughTheWriters) {
  const std::string token = "Tq7Zk2mWx9";
  // Matches the full file-name pattern, so the token becomes the process-wide user token and
  // masking starts.
  const std::string file_name = "game-center_setup_ID42_" + token + "_1524.5678_7.exe";
  ParseSetupParameters(file_name);
  ASSERT_EQ(GetSetupParameters().user_token, token);

  client_.breadcrumb_writer("Main") << "Init: 3.0.2, /home/u/Downloads/" << file_name;
  client_.breadcrumb_writer("Process") << "Start: launcherzelvo_agent.exe user_token=" << token;
  client_.event_writer("Wizard") << "Install error: " << token;
  // send_event masks its message itself, apart from the writers.
  client_.send_event("direct " + token);
  client_.WaitPending();

  const std::string log = test_support::ReadFile(log_file_);
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  EXPECT_NE(
      log.find(std::string("INFO [Main] Init: 3.0.2, /home/u/Downloads/game-center_setup_ID42_") +
               kSecretMask + "_1524.5678_7.exe"),
      std::string::npos)
      << log;
  const std::vector<test_support::RecordedRequest> requests = services_.Requests(kStorePath);
  // One post from event_writer and one from send_event; breadcrumbs are never posted on their own.
  ASSERT_EQ(requests.size(), 2u);
  for (const test_support::RecordedRequest& r : requests) {
    EXPECT_EQ(r.body.find(token), std::string::npos) << r.body;
  }
  for (const Sentry::Breadcrumb& b : client_.breadcrumbs_snapshot()) {
    EXPECT_EQ(b.message.find(token), std::string::npos) << b.message;
  }
}

TEST_F(SentryServiceTest, FailedPostsAreDroppedQuietly) {
  // While the network is down the post fails; WaitPending still returns and the event is not
  // retried, so the store only ever sees "kept".
  services_.SetNetworkDown(true);
  client_.event_writer("Main") << "lost";
  client_.WaitPending();  // returns although the post failed
  services_.SetNetworkDown(false);
  client_.event_writer("Main") << "kept";
  client_.WaitPending();
  const std::vector<json> events = PostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["sentry.interfaces.Message"]["message"], "kept");
}

}  // namespace
}  // namespace lzelvo_setup
