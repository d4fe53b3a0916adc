// The archive download: attempts, each judged by JudgeAttempt, and the loop
// that acts on the verdict (resume, start over, wait for the network, back
// off, give up); the silence watch that probes beside a quiet transfer.
#include "net/downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"
#include "net/download_log.h"
#include "net/hashed_file.h"
#include "net/resume_decision.h"
#include "net/resume_validator.h"
#include "platform/folders.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

using Clock = std::chrono::steady_clock;

enum class Refusal {
  kNone,
  kStartOver,    // the answer cannot continue the bytes on disk
  kTooLarge,     // more bytes than the descriptor's size
  kWriteFailed,  // the archive file cannot be written
};

// One attempt's bookkeeping, shared by the header, body and progress
// callbacks on the worker's thread. The calling thread reads it only after
// the attempt's future is ready, except `last_byte` (the silence watch).
struct ArchiveAttempt {
  HashedFile* file = nullptr;
  SetupDescriptor* descriptor = nullptr;
  const PercentCallback* on_percent = nullptr;
  std::uint64_t offset = 0;   // bytes on disk asked to be kept (Range start)
  std::uint64_t held = 0;     // bytes reached before; no percentage below it
  float* reported = nullptr;  // highest percentage reported so far

  ResponseHeaders headers;
  bool decided = false;
  std::uint64_t base = 0;  // where this response's body starts in the file
  std::string validator;   // of the response whose body is being written
  Refusal refusal = Refusal::kNone;
  std::uint64_t bytes = 0;  // body bytes this attempt added to the file
  // Steady-clock time of the last body byte; 0 before the first.
  std::atomic<Clock::rep> last_byte{0};

  // Decides, once per attempt, what the final response's body means. False
  // when the answer is refused.
  bool Decide() {
    if (decided) return refusal == Refusal::kNone;
    decided = true;
    if (offset > 0) {
      switch (DecideResume(offset, headers.status, headers.content_range, descriptor->size)) {
        case ResumeDecision::kAppend:
          base = offset;
          break;
        case ResumeDecision::kReplace:
          base = 0;
          if (!file->Reset()) refusal = Refusal::kWriteFailed;
          break;
        case ResumeDecision::kStartOver:
          refusal = Refusal::kStartOver;
          break;
      }
    }
    if (headers.status >= 200 && headers.status < 300) validator = headers.Validator();
    return refusal == Refusal::kNone;
  }

  void OnHeader(const std::string& line) {
    if (decided) return;
    headers.OnLine(line);
    if (headers.complete && !headers.Interim()) Decide();
  }

  bool OnBody(const char* data, std::size_t size) {
    if (!Decide()) return false;
    if (file->written() + size > descriptor->size) {
      refusal = Refusal::kTooLarge;
      return false;
    }
    // The first byte of an archive from byte 0: what a later run needs to go
    // on from these bytes is this answer's validator.
    if (bytes == 0 && base == 0) SaveValidator(file->path(), descriptor->url, validator);
    if (!file->Write(data, size)) {
      refusal = Refusal::kWriteFailed;
      return false;
    }
    bytes += size;
    last_byte.store(Clock::now().time_since_epoch().count());
    return true;
  }

  void OnProgress(unsigned done, unsigned total) {
    if (!decided || refusal != Refusal::kNone) return;
    std::uint64_t now = base + done;
    descriptor->downloaded = static_cast<std::uint32_t>(now);
    if (total == 0 || now < held) return;
    float percent = static_cast<float>(now) / static_cast<float>(base + total) * 100.0f;
    percent = std::min(percent, 100.0f);
    if (percent < *reported) return;
    *reported = percent;
    if (*on_percent) (*on_percent)(percent);
  }
};

// What became of one archive attempt. JudgeAttempt alone decides it; the
// download loop only acts on it.
enum class Outcome {
  kComplete,     // the transfer ended normally: check what arrived
  kStartOver,    // the answer cannot continue the bytes on disk: drop them
  kNetworkGone,  // the transfer failed and the probe finds no network
  kInterrupted,  // the transfer broke off or timed out while the network is there
  kFailed,       // a failure another attempt would meet again
  kCancelled,    // the worker's `cancelled` flag ended it
};

const char* const kOutcomeNames[] = {"complete",    "start over", "network gone",
                                     "interrupted", "failed",     "cancelled"};

struct Verdict {
  explicit Verdict(Outcome o, int c = 0, std::string m = std::string())
      : outcome(o), code(c), message(std::move(m)) {}
  Outcome outcome;
  int code;  // kFailed, kInterrupted, kNetworkGone: the transfer's error
  std::string message;
};

Verdict JudgeAttempt(const ArchiveAttempt& attempt, const HttpWorker::Status& status,
                     Clock::duration elapsed, Downloader& downloader) {
  HttpWorker& worker = downloader.worker();
  if (status.cancelled || worker.CancelRequested()) return Verdict(Outcome::kCancelled);
  switch (attempt.refusal) {
    case Refusal::kWriteFailed:
      return Verdict(Outcome::kFailed, error::kFileOpen, attempt.file->path());
    case Refusal::kTooLarge:
      return Verdict(Outcome::kFailed, error::kDownload,
                     "The archive is larger than the setup descriptor's size (" +
                         std::to_string(attempt.descriptor->size) + " bytes)");
    case Refusal::kStartOver:
      return Verdict(Outcome::kStartOver);
    case Refusal::kNone:
      break;
  }
  if (status.code == 0) {
    // A 416 without a body never reached the body callback.
    if (attempt.offset > 0 && attempt.headers.status == 416) return Verdict(Outcome::kStartOver);
    return Verdict(Outcome::kComplete);
  }
  if (!downloader.IsConnected()) {
    if (worker.CancelRequested()) return Verdict(Outcome::kCancelled);
    return Verdict(Outcome::kNetworkGone, status.code, status.message);
  }
  if (attempt.bytes > 0 || status.transient || LastedUntilTimeout(elapsed, downloader.settings())) {
    return Verdict(Outcome::kInterrupted, status.code, status.message);
  }
  return Verdict(Outcome::kFailed, status.code, status.message);
}

// The caller's connection callback, called only when the state changes.
class ConnectionNotice {
 public:
  explicit ConnectionNotice(const ConnectionCallback& callback) : callback_(callback) {}

  void Report(bool connected) {
    if (connected != down_) return;
    down_ = !connected;
    if (connected) sentry().breadcrumb_writer(kDownloaderCategory) << "Connection restored";
    if (callback_) callback_(connected);
  }
  bool down() const { return down_; }

 private:
  const ConnectionCallback& callback_;
  bool down_ = false;
};

// How often the calling thread looks at a running attempt.
constexpr std::chrono::milliseconds kWatchTick{50};

// Runs one attempt and waits for it. Meanwhile, when no byte has arrived for
// settings.silence_notice, the probe runs on `prober` (the transfer's own
// worker is busy) and a probe that finds no network shows the notice while
// the transfer keeps waiting; bytes arriving again, or a probe that finds
// the network, take it back.
HttpWorker::Status RunAttempt(HttpWorker& worker, const std::string& url,
                              const std::list<std::string>& header_lines,
                              const HttpWorker::Options& options,
                              const std::shared_ptr<ArchiveAttempt>& attempt,
                              ConnectionNotice& notice, std::unique_ptr<HttpWorker>& prober,
                              const DownloaderSettings& settings) {
  std::future<HttpWorker::Status> transfer = worker.get(
      url, header_lines, nullptr,
      [attempt](unsigned done, unsigned total) { attempt->OnProgress(done, total); }, options);
  const bool watching = settings.silence_notice.count() > 0;
  Clock::time_point quiet_since = Clock::now();
  Clock::time_point next_probe = quiet_since + settings.silence_notice;
  Clock::time_point noticed_at;
  std::future<HttpWorker::Status> probe;
  Clock::time_point probe_started;
  while (transfer.wait_for(kWatchTick) != std::future_status::ready) {
    if (!watching) continue;
    Clock::time_point now = Clock::now();
    Clock::rep last = attempt->last_byte.load();
    if (last != 0) quiet_since = std::max(quiet_since, Clock::time_point(Clock::duration(last)));
    if (notice.down() && quiet_since > noticed_at) {
      sentry().breadcrumb_writer(kDownloaderCategory) << "Bytes are arriving again";
      notice.Report(true);
    }
    if (probe.valid()) {
      if (probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      bool connected = ProbeFoundConnection(probe.get(), now - probe_started, settings);
      // A probe that ends after bytes came again says nothing about them.
      bool still_quiet = now - quiet_since >= settings.silence_notice;
      if (worker.CancelRequested()) continue;
      if (!connected && still_quiet && !notice.down()) {
        sentry().breadcrumb_writer(kDownloaderCategory)
            << "No byte for "
            << std::chrono::duration_cast<std::chrono::seconds>(now - quiet_since).count()
            << " s and no connection; the transfer goes on waiting";
        notice.Report(false);
        noticed_at = now;
      } else if (connected && notice.down()) {
        notice.Report(true);
      }
      next_probe = now + (notice.down() ? settings.probe_interval : settings.silence_notice);
    } else if (!worker.CancelRequested() && now - quiet_since >= settings.silence_notice &&
               now >= next_probe) {
      if (!prober) prober = std::make_unique<HttpWorker>();
      prober->cancelled = false;
      probe_started = now;
      probe = prober->get(settings.probe_url, {}, nullptr, nullptr, DownloadOptions(settings));
    }
  }
  if (probe.valid()) {
    prober->cancelled = true;
    probe.wait();
    prober->cancelled = false;
  }
  return transfer.get();
}

// Sleeps for `duration` unless the worker is cancelled first; false then.
bool SleepUnlessCancelled(HttpWorker& worker, std::chrono::milliseconds duration) {
  Clock::time_point until = Clock::now() + duration;
  while (!worker.CancelRequested()) {
    Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(100)));
  }
  return false;
}

// The pause before the n-th attempt in a row that got nothing: retry_delay,
// doubled each time, at most max_retry_delay.
std::chrono::milliseconds RetryDelay(int attempts_without_progress,
                                     const DownloaderSettings& settings) {
  std::chrono::milliseconds delay = settings.retry_delay;
  for (int i = 1; i < attempts_without_progress && delay < settings.max_retry_delay; ++i) {
    delay *= 2;
  }
  return std::min(delay, settings.max_retry_delay);
}

// Checks a complete archive against the descriptor: returns when it is
// right (its validator file removed), else removes both and throws code 1.
void FinishArchive(HashedFile& file, SetupDescriptor& descriptor, long http_code) {
  if (!file.Close()) {
    RemoveArchive(descriptor.path);
    throw error::exception(error::kFileOpen, descriptor.path);
  }
  std::string problem;
  if (file.written() != descriptor.size) {
    problem = "The archive has " + std::to_string(file.written()) +
              " bytes, the setup descriptor says " + std::to_string(descriptor.size);
  } else if (!descriptor.sha256.empty() && file.Sha256() != descriptor.sha256) {
    problem = "The archive's SHA-256 " + file.Sha256() + " differs from the setup descriptor's " +
              descriptor.sha256;
  }
  if (!problem.empty()) {
    if (http_code != 0 && (http_code < 200 || http_code >= 300)) {
      problem += " (HTTP " + std::to_string(http_code) + ")";
    }
    RemoveArchive(descriptor.path);
    sentry().breadcrumb_writer(kDownloaderCategory) << "Archive refused: " << problem;
    throw error::exception(error::kDownload, problem);
  }
  RemoveFileQuietly(ValidatorFile(descriptor.path));
  sentry().breadcrumb_writer(kDownloaderCategory) << "Download complete: " << descriptor.path;
}

// Opens the archive file: the bytes of an earlier attempt stay when their
// validator file names this URL; otherwise the file starts empty.
void OpenArchive(HashedFile& file, const SetupDescriptor& descriptor, std::string* validator) {
  *validator = LoadValidator(descriptor.path, descriptor.url);
  if (!validator->empty() && file.Resume(descriptor.size)) {
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Partial archive kept: " << file.written() << " bytes of " << descriptor.path;
    return;
  }
  validator->clear();
  RemoveFileQuietly(ValidatorFile(descriptor.path));
  if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
}

// Opens the archive file (OpenArchive) and takes a whole archive an earlier
// run left when its SHA-256 proves it (true: the download is done);
// otherwise such a file is emptied and fetched again.
bool TakeWholeArchive(HashedFile& file, SetupDescriptor& descriptor,
                      const PercentCallback& on_percent, std::string* validator) {
  OpenArchive(file, descriptor, validator);
  descriptor.downloaded = static_cast<std::uint32_t>(file.written());
  if (descriptor.size == 0 || file.written() != descriptor.size) return false;
  if (!descriptor.sha256.empty() && file.Sha256() == descriptor.sha256) {
    if (on_percent) on_percent(100.0f);
    FinishArchive(file, descriptor, 0);
    return true;
  }
  if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
  validator->clear();
  descriptor.downloaded = 0;
  return false;
}

// The header lines of an attempt from `offset`: a Range request (with
// If-Range when the bytes on disk have a validator) to go on from there.
std::list<std::string> AttemptHeaders(const SetupDescriptor& descriptor, std::uint64_t offset,
                                      const std::string& validator) {
  std::list<std::string> header_lines;
  if (offset > 0) {
    header_lines.push_back("Range: bytes=" + std::to_string(offset) + "-");
    if (!validator.empty()) header_lines.push_back("If-Range: " + validator);
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Resume download: " << descriptor.url << " from byte " << offset;
  } else {
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Download: " << descriptor.url << ", " << descriptor.path;
  }
  return header_lines;
}

}  // namespace

void Downloader::DownloadLauncher(SetupDescriptor& descriptor, const PercentCallback& on_percent,
                                  const ConnectionCallback& on_connection,
                                  const DiskCallback& on_disk) {
  HttpWorker& worker = worker_;
  const DownloaderSettings& settings = settings_;
  worker.cancelled = false;
  descriptor.downloaded = 0;

  HashedFile file(descriptor.path, !descriptor.sha256.empty());
  if (on_disk) file.SetDiskCallback(on_disk);
  std::string validator;  // If-Range value for the bytes on disk
  if (TakeWholeArchive(file, descriptor, on_percent, &validator)) return;

  const HttpWorker::Options base_options = HttpsOnly(DownloadOptions(settings));
  std::uint64_t held = file.written();  // highest byte count reached by any attempt
  float reported = 0.0f;                // highest percentage reported
  int without_progress = 0;             // attempts in a row that added no byte
  int without_passing = 0;              // attempts in a row that did not pass `held`
  ConnectionNotice notice(on_connection);
  std::unique_ptr<HttpWorker> prober;  // probes while the worker is busy
  // Cancels a probe still running should the transfer throw, so that the
  // prober's destructor does not wait for it.
  struct ProberGuard {
    std::unique_ptr<HttpWorker>& prober;
    ~ProberGuard() {
      if (prober) prober->cancelled = true;
    }
  } prober_guard{prober};

  for (int number = 1;; ++number) {
    auto attempt = std::make_shared<ArchiveAttempt>();
    attempt->file = &file;
    attempt->descriptor = &descriptor;
    attempt->on_percent = &on_percent;
    attempt->offset = file.written();
    attempt->held = held;
    attempt->reported = &reported;

    const std::list<std::string> header_lines =
        AttemptHeaders(descriptor, attempt->offset, validator);
    HttpWorker::Options options = base_options;
    options.on_header = [attempt](const std::string& line) { attempt->OnHeader(line); };
    options.on_body = [attempt](const char* data, std::size_t size) {
      return attempt->OnBody(data, size);
    };

    Clock::time_point started = Clock::now();
    HttpWorker::Status status = RunAttempt(worker, descriptor.url, header_lines, options, attempt,
                                           notice, prober, settings);
    Verdict verdict = JudgeAttempt(*attempt, status, Clock::now() - started, *this);
    descriptor.downloaded = static_cast<std::uint32_t>(file.written());
    if (attempt->refusal == Refusal::kNone && attempt->bytes > 0 && !attempt->validator.empty()) {
      validator = attempt->validator;
    }
    bool passed = file.written() > held;
    held = std::max<std::uint64_t>(held, file.written());
    {
      auto line = sentry().breadcrumb_writer(kDownloaderCategory);
      line << "Attempt " << number << ": " << kOutcomeNames[static_cast<int>(verdict.outcome)]
           << " at byte " << file.written();
      if (!verdict.message.empty()) line << ": " << verdict.message;
    }

    switch (verdict.outcome) {
      case Outcome::kCancelled:
        return;

      case Outcome::kComplete:
        FinishArchive(file, descriptor, status.http_code);
        notice.Report(true);
        return;

      case Outcome::kFailed:
        if (attempt->refusal == Refusal::kTooLarge) RemoveArchive(descriptor.path);
        throw error::exception(verdict.code, verdict.message);

      case Outcome::kStartOver:
        sentry().breadcrumb_writer(kDownloaderCategory)
            << "Resume refused (HTTP " << attempt->headers.status << "), starting from byte 0";
        if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
        RemoveFileQuietly(ValidatorFile(descriptor.path));
        validator.clear();
        descriptor.downloaded = 0;
        if (++without_progress >= settings.max_attempts_without_progress) {
          throw error::exception(error::kDownload, "The server does not resume the download");
        }
        continue;

      case Outcome::kNetworkGone:
        sentry().breadcrumb_writer(kDownloaderCategory)
            << "Connection lost at byte " << file.written();
        notice.Report(false);
        while (!IsConnected()) {
          if (!SleepUnlessCancelled(worker, settings.probe_interval)) return;
        }
        if (worker.CancelRequested()) return;
        notice.Report(true);
        without_progress = 0;
        without_passing = 0;
        continue;

      case Outcome::kInterrupted:
        // The probe found the network: a notice from the silence watch ends.
        notice.Report(true);
        without_progress = attempt->bytes > 0 ? 0 : without_progress + 1;
        without_passing = passed ? 0 : without_passing + 1;
        if (without_progress >= settings.max_attempts_without_progress ||
            without_passing >= settings.max_attempts_without_passing) {
          throw error::exception(verdict.code, verdict.message);
        }
        if (without_progress > 0 &&
            !SleepUnlessCancelled(worker, RetryDelay(without_progress, settings))) {
          return;
        }
        continue;
    }
  }
}

}  // namespace lzelvo_setup
