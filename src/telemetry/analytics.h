// Install events for the publisher's event-collection service, sent as form
// posts that carry the setup's file-name parameters (setup_parameters.h).
// Without a client id in the file name no event is ever sent.
#pragma once

#include <cstdint>
#include <string>

#include "http/http_worker.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {

class Analytics {
 public:
  // Takes its own copy of the client id, campaign and user id of the
  // process-wide parameters, so it must be made after ParseSetupParameters;
  // posts to kEventsUrl.
  Analytics();
  // The same with given parameters and endpoint (tests, tools).
  Analytics(const SetupParameters& parameters, std::string events_url);
  // Waits (through its worker) for a post still running.
  ~Analytics() = default;
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Posts one event of `event_type` and returns when the post has completed.
  // Does nothing when the client id is empty. `extra` is inserted verbatim
  // in front of the fixed fields and must end with "&" when not empty.
  // `event_type` and `extra` are not URL-encoded; the values taken from the
  // file name (client id, user id, campaign) are percent-encoded except for
  // letters, digits and "-._~", so they cannot add fields to the form. The outcome is ignored: a
  // failed post is dropped silently, and nothing is thrown. A post that cannot connect within 15 s
  // or stalls for 30 s counts as failed, so send always returns.
  void send(const std::string& event_type, const std::string& extra = "");

  // The form body send posts at `now` (seconds since 1970-01-01 UTC).
  std::string BuildBody(const std::string& event_type, const std::string& extra, int64_t now) const;

 private:
  const std::string gcid;
  const std::string project_id;
  const std::string user_id;
  const std::string events_url_;
  HttpWorker worker_;
};

// "7CAESC8868DX6", the product's client id in every event.
inline constexpr const char kAnalyticsClientId[] = "7CAESC8868DX6";

// The process-wide sender (used for the exit-after-disconnect event), made on
// first use; the first use must come after ParseSetupParameters.
Analytics& analytics();

}  // namespace lzelvo_setup
