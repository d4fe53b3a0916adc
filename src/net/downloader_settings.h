// Addresses, folders and timings of the downloader, and what they make of a
// transfer: its options and how its duration is judged.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "http/http_worker.h"
#include "net/descriptor_trust.h"

namespace lzelvo_setup {

// Defaults() gives the build's; tests point them at the local services and
// shorten the waits.
struct DownloaderSettings {
  std::string descriptor_url;
  std::string probe_url;
  std::string game_list_url;
  std::string game_meta_url;
  // Folder of the game list and the metadata file; empty = GetLauncherDataDir().
  std::string launcher_data_dir;
  // No connection within this time counts as no connection.
  long connect_timeout_ms = 30000;
  // A transfer slower than low_speed_limit bytes/s for low_speed_time seconds
  // is broken off and treated as interrupted.
  long low_speed_limit = 1024;
  long low_speed_time = 60;
  // Pause between probes while the connection is gone.
  std::chrono::milliseconds probe_interval{100};
  // Pause before a new archive attempt after one that added no byte; it
  // doubles with each such attempt in a row, up to max_retry_delay.
  std::chrono::milliseconds retry_delay{1000};
  std::chrono::milliseconds max_retry_delay{30000};
  // Archive attempts in a row that add no byte before the download gives up.
  int max_attempts_without_progress = 5;
  // Archive attempts in a row that do not get past the furthest byte reached
  // before the download gives up (a server that always starts from byte 0
  // and always breaks off).
  int max_attempts_without_passing = 20;
  // No byte for this long during an archive transfer runs the probe beside
  // it; 0 = never.
  std::chrono::milliseconds silence_notice{10000};
  // The keys a descriptor must be signed with (BuildTrustedKeys); empty: an
  // unsigned descriptor is taken and no signature is fetched.
  std::vector<TrustedKey> trusted_keys;

  static DownloaderSettings Defaults();
};

// Options shared by every downloader transfer: the stall and connect limits.
HttpWorker::Options DownloadOptions(const DownloaderSettings& settings);

// `options` restricted to HTTPS, redirects included.
HttpWorker::Options HttpsOnly(HttpWorker::Options options);

// Whether a failure after `elapsed` is a timeout (connect or stall), whatever
// text libcurl gave it.
bool LastedUntilTimeout(std::chrono::steady_clock::duration elapsed,
                        const DownloaderSettings& settings);

// The probe's answer: no connection when it was refused or not resolved, when
// it got no answer within the connect timeout (a network that swallows
// packets), and when it was cancelled (a cancelled probe found nothing).
bool ProbeFoundConnection(const HttpWorker::Status& status,
                          std::chrono::steady_clock::duration elapsed,
                          const DownloaderSettings& settings);

}  // namespace lzelvo_setup
