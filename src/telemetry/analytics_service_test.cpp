// Analytics events against the local event-collection service.
#include "telemetry/analytics.h"
#include "telemetry/test_parameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/local_services.h"

namespace lzelvo_setup {
namespace {

using telemetry_test::Params;

// The two clock readings around send bracket event_time, the only field that varies, so it is
// checked against a range rather than a fixed value.
TEST(AnalyticsSendTest, PostsTheFormAndWaitsForIt) {
  test_support::LocalServices services;
  Analytics analytics(Params("1524.5678", "", "42"), services.https_url() + "/events");
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  analytics.send("launcher-install-start");
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  // send returned only after the post completed, so the server has it now.
  const std::vector<test_support::RecordedRequest> requests = services.Requests("/events");
  // One event gives exactly one request, so send does not retry a post that succeeded.
  ASSERT_EQ(requests.size(), 1u);
  const test_support::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
  // Content-Length is set from body.size() in send, and this confirms that the server received a
  // body of that same length.
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));

  const std::string head =
      "type=events&event_type=launcher-install-start&client_id=7CAESC8868DX6"
      "&installer_version=3.0.2&guid=1524.5678&user_id=42&event_time=";
  // rfind(head, 0) returns 0 only when the body starts with head; with no extra, the fixed fields
  // follow event_type directly.
  ASSERT_EQ(r.body.rfind(head, 0), 0u) << r.body;
  const std::string tail = "&project_id=";
  // At least one character must lie between head and tail, or the substr lengths below would be
  // empty and stoll would throw.
  ASSERT_GT(r.body.size(), head.size() + tail.size());
  // Params takes the campaign second, so "" here leaves project_id as the last field with an empty
  // value.
  EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail);
  const long long event_time =
      std::stoll(r.body.substr(head.size(), r.body.size() - head.size() - tail.size()));
  EXPECT_GE(event_time, before);
  EXPECT_LE(event_time, after);
  // The token stays with the launcher.
  EXPECT_EQ(r.body.find("t0k3n"), std::string::npos);
}

// An empty client id makes send return at once, even with a user id and campaign set, so nothing
// reaches the server.
TEST(AnalyticsSendTest, SendsNothingWithoutAClientId) {
  test_support::LocalServices services;
  Analytics analytics(Params("", "7", "42"), services.https_url() + "/events");
  analytics.send("launcher-install-start");
  EXPECT_TRUE(services.Requests("/events").empty());
}

TEST(AnalyticsSendTest, FailedPostIsDroppedWithoutError) {
  test_support::LocalServices services;
  services.SetNetworkDown(true);
  Analytics analytics(Params("1.2", "3", "4"), services.https_url() + "/events");
  // send catches every failure, so an unreachable network ends the call without an error and
  // records no request.
  analytics.send("launcher-install-connection-failed");  // returns, throws nothing
  services.SetNetworkDown(false);
  EXPECT_TRUE(services.Requests("/events").empty());
}

}  // namespace
}  // namespace lzelvo_setup
