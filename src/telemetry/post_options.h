// How long a telemetry post may take.
#pragma once

#include "http/http_worker.h"

namespace lzelvo_setup {

// Analytics events and error reports are waited for (by the install thread,
// by the GUI thread just before the process ends, by the crash path before
// the process dies): a post that cannot connect or stalls is given up like a
// failed one instead of holding the program up for ever.
inline HttpWorker::Options TelemetryPostOptions() {
  HttpWorker::Options options;
  options.connect_timeout_ms = 15000;
  options.low_speed_limit = 1;
  options.low_speed_time = 30;
  return options;
}

}  // namespace lzelvo_setup
