#include "telemetry/sentry.h"
#include "telemetry/post_options.h"

#include <chrono>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "platform/bitness.h"
#include "platform/breadcrumbs.h"
#include "platform/system.h"
#include "telemetry/logging.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {
namespace {

constexpr const char kClient[] = "launcherzelvo-setup/1.0";
constexpr const char kUserAgent[] = "sentry-zelvo-cpp";
constexpr const char kSdkName[] = "sentry-launcherzelvo-setup";
constexpr const char kSdkVersion[] = "1.0.0";
// Reported as "os.version" when the system's product name cannot be read.
constexpr const char kUnknownOsVersion[] = "unknown";

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Platform breadcrumbs ("Utils", "Process") become breadcrumbs of the error
// reports. Installed during static initialisation of this file, which every
// program that sends error reports links, so no platform call is missed.
void PlatformBreadcrumbToSentry(const char* category, const std::string& text) noexcept {
  try {
    sentry().breadcrumb_writer(category) << text;
  } catch (...) {
    // A breadcrumb that cannot be recorded is lost; the operation goes on.
  }
}

[[maybe_unused]] const bool kPlatformBreadcrumbSinkInstalled =
    (SetPlatformBreadcrumbSink(&PlatformBreadcrumbToSentry), true);

std::string OsVersion() {
  try {
    return GetWindowsProductName();
  } catch (...) {
    return kUnknownOsVersion;
  }
}

}  // namespace

Sentry::LineWriter::LineWriter(std::string category, Action action)
    : category_(std::move(category)), action_(std::move(action)) {}

Sentry::LineWriter::~LineWriter() {
  try {
    const std::string text = stream_.str();
    if (!text.empty() && action_) action_(category_, text);
  } catch (...) {
    // Finishing a line never throws; a line that cannot be finished is lost.
  }
}

Sentry::Sentry() : Sentry(kSentryStoreUrl, GetWindowsUserName()) {}

Sentry::Sentry(std::string store_url, std::string user_name)
    : store_url_(std::move(store_url)),
      user_hash(Fnv1a32(user_name)),
      user_name(std::move(user_name)),
      worker_(new HttpWorker()) {}

Sentry::~Sentry() = default;

uint32_t Sentry::Fnv1a32(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

Sentry::LineWriter Sentry::breadcrumb_writer(const std::string& category) {
  return LineWriter(category, [this](const std::string& c, const std::string& text) {
    const std::string masked = MaskSecrets(text);
    WriteLogLine(LogLevel::kInfo, c, masked);
    AddBreadcrumb(c, masked);
  });
}

Sentry::LineWriter Sentry::event_writer(const std::string& category) {
  return LineWriter(category, [this](const std::string& c, const std::string& text) {
    const std::string masked = MaskSecrets(text);
    WriteLogLine(LogLevel::kError, c, masked);
    send_event(masked);
  });
}

void Sentry::AddBreadcrumb(const std::string& category, const std::string& text) {
  Breadcrumb breadcrumb{NowSeconds(), text, category};
  std::lock_guard<std::mutex> lock(mutex_);
  breadcrumbs.push_back(std::move(breadcrumb));
}

std::list<Sentry::Breadcrumb> Sentry::breadcrumbs_snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return breadcrumbs;
}

std::string Sentry::AuthHeader(int64_t timestamp) {
  return std::string("X-Sentry-Auth: Sentry sentry_version=7,sentry_timestamp=") +
         std::to_string(timestamp) + ",sentry_key=" + kSentryPublicKey +
         ",sentry_secret=" + kSentrySecretKey + ",sentry_client=" + kClient;
}

std::string Sentry::BuildEvent(const std::string& message, int64_t timestamp,
                               const std::string& event_id) {
  nlohmann::json event;
  event["event_id"] = event_id;
  event["logger"] = "logger";
  event["platform"] = "c";
  event["release"] = kSetupVersion;
  event["sdk"] = {{"name", kSdkName}, {"version", kSdkVersion}};
  event["sentry.interfaces.Message"] = {{"message", message}};
  event["tags"] = {{"os.version", OsVersion()},
                   {"os.version.bit", SystemBitness() == 64 ? "64" : "32"}};
  event["timestamp"] = std::to_string(timestamp);
  event["user"] = {{"id", std::to_string(user_hash)}, {"username", user_name}};

  nlohmann::json crumbs = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Breadcrumb& b : breadcrumbs) {
      crumbs.push_back({{"category", b.category},
                        {"message", b.message},
                        {"timestamp", b.timestamp},
                        {"type", "default"}});
    }
  }
  event["sentry.interfaces.Breadcrumbs"] = std::move(crumbs);
  // Texts that are not valid UTF-8 (a path in another encoding) are sent with
  // the bad bytes replaced instead of losing the whole event.
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Sentry::send_event(const std::string& message) {
  try {
    const int64_t timestamp = NowSeconds();
    const std::string body = BuildEvent(MaskSecrets(message), timestamp, NewUuidString());
    std::list<std::string> headers = {
        "Content-Type: application/json",
        "Content-Length: " + std::to_string(body.size()),
        std::string("User-Agent: ") + kUserAgent,
        AuthHeader(timestamp),
    };
    std::lock_guard<std::mutex> lock(mutex_);
    pending.push_back(worker_->post(store_url_, body, headers, nullptr, TelemetryPostOptions()));
  } catch (...) {
    // Like a failed post: the event is dropped and nobody is told.
  }
}

void Sentry::WaitPending() {
  std::list<std::future<HttpWorker::Status>>::iterator first, last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending.empty()) return;
    first = pending.begin();
    last = std::prev(pending.end());
  }
  // Elements of a std::list stay where they are while others are appended,
  // so the futures can be waited for without holding the mutex.
  for (auto it = first;; ++it) {
    if (it->valid()) it->wait();
    if (it == last) break;
  }
}

Sentry& sentry() {
  static Sentry instance;
  return instance;
}

}  // namespace lzelvo_setup
