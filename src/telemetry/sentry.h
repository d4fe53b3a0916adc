// The error-report client: breadcrumbs and error events for an error-tracking
// service that speaks the Sentry store protocol, version 7.
//
// Every notable step of the program writes one breadcrumb line, every error
// the user gets to see (and every crash) one event line:
//
//   sentry().breadcrumb_writer("Downloader") << "Download: " << url;
//   sentry().event_writer("Wizard") << "Install error: " << e.UserMessage();
//
// The writer returned by breadcrumb_writer / event_writer collects the text
// written into it; when it is destroyed (at the end of the statement above)
// the line is finished:
//   - breadcrumb: the log line "[Category] text" at INFO, and the text is kept
//     in memory as a breadcrumb;
//   - event: the log line "[Category] text" at ERROR, and the text is posted to
//     the service at once as an event carrying every breadcrumb so far.
// A writer that received no text does nothing at all. Finishing a line never
// throws and never blocks on the network: posts run on the client's own HTTP
// worker thread.
//
// The user token of the setup's file name never leaves through a writer: the
// finished text is passed through MaskSecrets (setup_parameters.h) before it
// is logged, kept or sent, so callers may write the program path or a command
// line as they are.
//
// Any thread may write lines at any time, concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "http/http_worker.h"

namespace lzelvo_setup {

class Sentry {
 public:
  struct Breadcrumb {
    int64_t timestamp;  // seconds since 1970-01-01 UTC, when the line finished
    std::string message;
    std::string category;
  };

  // One line being written. Collects text through operator<< like a
  // std::ostream; runs its action with the category and the collected text
  // when destroyed, unless the text is empty. Meant to be used as a temporary
  // or a short-lived local; not copyable or movable.
  class LineWriter {
   public:
    using Action = std::function<void(const std::string& category, const std::string& text)>;

    LineWriter(std::string category, Action action);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    template <typename T>
    LineWriter& operator<<(const T& value) {
      stream_ << value;
      return *this;
    }
    // Stream manipulators (std::hex, std::setw(...) and the like).
    LineWriter& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
      stream_ << manipulator;
      return *this;
    }

    std::ostream& stream() { return stream_; }

   private:
    std::ostringstream stream_;
    std::string category_;
    Action action_;
  };

  // The process-wide client: posts to kSentryStoreUrl and reports the user
  // name of the platform (read once, here).
  Sentry();
  // A client posting to `store_url` and reporting `user_name`; for tests and
  // tools.
  Sentry(std::string store_url, std::string user_name);
  // Waits (through the worker) for every post still queued or running.
  ~Sentry();
  Sentry(const Sentry&) = delete;
  Sentry& operator=(const Sentry&) = delete;

  // A line logged at INFO and kept as a breadcrumb of `category`.
  LineWriter breadcrumb_writer(const std::string& category);
  // A line logged at ERROR and sent as an event (the category goes only into
  // the log line).
  LineWriter event_writer(const std::string& category);

  // Posts one event with `message` and all breadcrumbs so far; the future of
  // the post is kept in `pending`. Returns without waiting. Never throws: a
  // post that cannot be queued is dropped like a failed one. The message is
  // masked like the writers' text. A post that cannot connect within 15 s or
  // stalls for 30 s is given up, so waiting for it always ends.
  void send_event(const std::string& message);

  // Waits for every post made so far, in posting order. Used by the crash
  // path so the reports leave the process before it dies. Never throws.
  void WaitPending();

  // FNV-1a, 32 bits, of the bytes of `text`.
  static uint32_t Fnv1a32(const std::string& text);

  // The event body send_event would post for `message` at time `timestamp`
  // with `event_id`; exposed for tests. Takes the mutex.
  std::string BuildEvent(const std::string& message, int64_t timestamp,
                         const std::string& event_id);
  // The X-Sentry-Auth header line for `timestamp`.
  static std::string AuthHeader(int64_t timestamp);

  // A copy of the breadcrumbs so far, oldest first.
  std::list<Breadcrumb> breadcrumbs_snapshot();

 private:
  void AddBreadcrumb(const std::string& category, const std::string& text);

  const std::string store_url_;
  const uint32_t user_hash;
  const std::string user_name;
  std::mutex mutex_;                  // guards breadcrumbs and pending
  std::list<Breadcrumb> breadcrumbs;  // every breadcrumb since start, never cleared
  std::unique_ptr<HttpWorker> worker_;
  std::list<std::future<HttpWorker::Status>> pending;
};

// The process-wide client, made on first use (before anything is logged when
// main starts by SetUpLogging). Lives until the process ends.
Sentry& sentry();

}  // namespace lzelvo_setup
