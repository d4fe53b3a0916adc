/*
 * Checks Analytics::BuildBody against complete expected bodies for a table of parameter sets, with
 * the time passed in, so that every field of each body is known in advance.
 */
#include "telemetry/analytics.h"
#include "telemetry/test_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace lzelvo_setup {
namespace {

using telemetry_test::Params;

// Each case pins one rule: an empty user id becomes "0", an empty campaign leaves project_id
// empty, the event type and extra go in unencoded, and a "&" or "=" in the client id becomes %26
// or %3D.
TEST(AnalyticsBodyTest, IsThePlainConcatenationOfTheFields) {
  struct Case {
    const char* name;
    SetupParameters parameters;
    const char* event_type;
    const char* extra;
    const char* expected;
  };
  // In the third case extra "x=y&" lands just before client_id, which is why a non-empty extra
  // must end with "&".
  const Case cases[] = {
      {"all parameters", Params("1524.5678", "7", "42"), "launcher-install-start", "",
       "type=events&event_type=launcher-install-start&client_id=7CAESC8868DX6"
       "&installer_version=3.0.2&guid=1524.5678&user_id=42&event_time=1529961600&project_id=7"},
      {"no user id, no campaign", Params("1524.5678", "", ""), "launcher-install-finish", "",
       "type=events&event_type=launcher-install-finish&client_id=7CAESC8868DX6"
       "&installer_version=3.0.2&guid=1524.5678&user_id=0&event_time=1529961600&project_id="},
      {"extra and an event type with '&' go in unchanged", Params("1.2", "3", "4"), "a&b=c", "x=y&",
       "type=events&event_type=a&b=c&x=y&client_id=7CAESC8868DX6"
       "&installer_version=3.0.2&guid=1.2&user_id=4&event_time=1529961600&project_id=3"},
      {"file-name values cannot add fields", Params("15&user_id=9", "7", "42"),
       "launcher-install-start", "",
       "type=events&event_type=launcher-install-start&client_id=7CAESC8868DX6"
       "&installer_version=3.0.2&guid=15%26user_id%3D9&user_id=42&event_time=1529961600"
       "&project_id=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // BuildBody only formats the body and never posts, so this endpoint is never contacted.
    Analytics analytics(c.parameters, "http://127.0.0.1:9/events");
    // 2018-06-25 21:20:00 UTC, in seconds.
    EXPECT_EQ(analytics.BuildBody(c.event_type, c.extra, 1529961600), c.expected);
  }
}

}  // namespace
}  // namespace lzelvo_setup
