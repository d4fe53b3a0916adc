/*
 * Builds the build's default settings, turns their timings into transfer options, and judges a
 * failed probe by how long it took. DownloadOptions gives the connect and stall limits, and
 * HttpsOnly narrows those options to HTTPS. LastedUntilTimeout feeds ProbeFoundConnection.
 */
#include "net/downloader_settings.h"

#include <algorithm>

#include "base/build_constants.h"
#include "base/error.h"

namespace lzelvo_setup {

DownloaderSettings DownloaderSettings::Defaults() {
  DownloaderSettings settings;
  settings.descriptor_url = kDescriptorUrl;
  settings.probe_url = kProbeUrl;
  settings.game_list_url = kApiBaseUrl;
  settings.game_meta_url = kGameMetaUrl;
  settings.trusted_keys = BuildTrustedKeys();
  return settings;
}

HttpWorker::Options DownloadOptions(const DownloaderSettings& settings) {
  HttpWorker::Options options;
  options.connect_timeout_ms = settings.connect_timeout_ms;
  options.low_speed_limit = settings.low_speed_limit;
  options.low_speed_time = settings.low_speed_time;
  return options;
}

HttpWorker::Options HttpsOnly(HttpWorker::Options options) {
  options.protocols = "https";
  options.redirect_protocols = "https";
  return options;
}

bool LastedUntilTimeout(std::chrono::steady_clock::duration elapsed,
                        const DownloaderSettings& settings) {
  long limit_ms = settings.connect_timeout_ms;
  if (settings.low_speed_limit > 0 && settings.low_speed_time > 0) {
    // Takes the shorter of the connect and stall limits; low_speed_time is in seconds. With the
    // defaults, 30000 ms and 60 s give 30000, so the margin is 3000 and a failure after 27 s
    // counts as a timeout.
    limit_ms = std::min(limit_ms, settings.low_speed_time * 1000);
  }
  // With no positive limit, no failure counts as a timeout.
  if (limit_ms <= 0) return false;
  auto margin = std::chrono::milliseconds(limit_ms / 10);
  return elapsed + margin >= std::chrono::milliseconds(limit_ms);
}

bool ProbeFoundConnection(const HttpWorker::Status& status,
                          std::chrono::steady_clock::duration elapsed,
                          const DownloaderSettings& settings) {
  if (status.cancelled) return false;
  if (status.code == error::kConnection) return false;
  // A failure other than kConnection that ends well before the limit still counts as an answer,
  // and so as connected.
  if (status.code != 0 && LastedUntilTimeout(elapsed, settings)) return false;
  return true;
}

}  // namespace lzelvo_setup
