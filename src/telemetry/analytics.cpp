#include "telemetry/analytics.h"
#include "telemetry/post_options.h"

#include <chrono>
#include <list>
#include <utility>

#include "base/build_constants.h"
#include "base/string_util.h"

namespace lzelvo_setup {

Analytics::Analytics() : Analytics(GetSetupParameters(), kEventsUrl) {}

Analytics::Analytics(const SetupParameters& parameters, std::string events_url)
    : gcid(parameters.gcid),
      project_id(parameters.project_id),
      user_id(parameters.user_id),
      events_url_(std::move(events_url)) {}

std::string Analytics::BuildBody(const std::string& event_type, const std::string& extra,
                                 int64_t now) const {
  std::string body = "type=events&event_type=" + event_type;
  body += "&" + extra;
  body += std::string("client_id=") + kAnalyticsClientId;
  body += std::string("&installer_version=") + kSetupVersion;
  // The file-name parameters come from outside (anyone can rename the file):
  // percent-encoded, a "&" or "=" in them cannot add or replace fields of the
  // form, and every well-formed value stays as it is.
  body += "&guid=" + PercentEncode(gcid);
  body += "&user_id=" + (user_id.empty() ? std::string("0") : PercentEncode(user_id));
  body += "&event_time=" + std::to_string(now);
  body += "&project_id=" + PercentEncode(project_id);
  return body;
}

void Analytics::send(const std::string& event_type, const std::string& extra) {
  if (gcid.empty()) return;
  try {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string body = BuildBody(event_type, extra, now);
    const std::list<std::string> headers = {
        "Content-Length: " + std::to_string(body.size()),
        "Content-Type: application/x-www-form-urlencoded",
    };
    worker_.post(events_url_, body, headers, nullptr, TelemetryPostOptions()).wait();
  } catch (...) {
    // A failed event is dropped like a failed post.
  }
}

Analytics& analytics() {
  static Analytics instance;
  return instance;
}

}  // namespace lzelvo_setup
