// Where a crash dump goes. By default to the error-tracking service's
// minidump endpoint, authorised by the service's public key alone (the key an
// SDK ships in every program, which lets one send reports and nothing else).
// A build that names a service-account key (LZ_SERVICE_ACCOUNT_KEY_FILE)
// uploads to cloud storage instead (cloud_storage.h).
//
// These run inside crash handling: none of them throws, every failure gives
// an empty result and one breadcrumb line in the category "Firebase". The
// caller masks the user token in the dump before it is handed here.
#pragma once

#include <string>

#include "http/http_worker.h"

namespace lzelvo_setup {

// UploadToStorage when the build has a service-account key, otherwise
// UploadMinidump. What the "Dump report: " event carries: the storage link,
// or "minidump " + the service's event id; "" on failure. Blocks until done;
// the worker is the caller's.
std::string UploadCrashDump(HttpWorker& worker, const std::string& file);

// Posts `file` to kSentryMinidumpUrl + "?sentry_key=" + kSentryPublicKey as
// multipart/form-data: the part "upload_file_minidump" (the file, streamed,
// never read whole into memory) and the part "sentry" (JSON with the
// release). HTTPS only. Returns the event id the service answers with, or ""
// on failure.
std::string UploadMinidump(HttpWorker& worker, const std::string& file);

namespace internal {

// The transfer options of every crash upload (the minidump's, the storage
// token's and object's): limits that keep a dead or silent service from
// holding the crash handler for ever, and HTTPS only, redirects included, so
// that nothing of it travels in the clear.
HttpWorker::Options CrashTransferOptions();

// The endpoint (without the query) and the public key; Defaults() gives the
// build's.
struct MinidumpSettings {
  std::string url;
  std::string public_key;

  static MinidumpSettings Defaults();
};

std::string UploadMinidump(HttpWorker& worker, const std::string& file,
                           const MinidumpSettings& settings);

}  // namespace internal

}  // namespace lzelvo_setup
