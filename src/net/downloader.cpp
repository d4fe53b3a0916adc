#include "net/downloader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "platform/crypto.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

constexpr char kCategory[] = "Downloader";
constexpr char kArchiveFileName[] = "launcher.tmp";
// Longest piece of a remote text (a body, a parser's message quoting it, an
// address) that goes into a log line.
constexpr std::size_t kLogExcerptBytes = 200;
constexpr std::size_t kLogUrlBytes = 1000;
// Write buffer of the archive file: big enough that a write call reaches the
// system only every megabyte.
constexpr std::size_t kFileBufferSize = 1 << 20;

using Clock = std::chrono::steady_clock;

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// Options shared by every downloader transfer: the stall and connect limits.
HttpWorker::Options BaseOptions(const internal::DownloaderSettings& settings) {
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

// A failure after this long is a timeout (connect or stall), whatever text
// libcurl gave it.
bool LastedUntilTimeout(Clock::duration elapsed, const internal::DownloaderSettings& settings) {
  long limit_ms = settings.connect_timeout_ms;
  if (settings.low_speed_limit > 0 && settings.low_speed_time > 0) {
    limit_ms = std::min(limit_ms, settings.low_speed_time * 1000);
  }
  if (limit_ms <= 0) return false;
  auto margin = std::chrono::milliseconds(limit_ms / 10);
  return elapsed + margin >= std::chrono::milliseconds(limit_ms);
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(FsPath(path), ignored);
}

// ---------------------------------------------------------------------------
// The archive file: a binary file written in blocks of kFileBufferSize that
// can be emptied again, and the SHA-256 of exactly the bytes in it. The hash
// runs on a thread of its own that reads back what reached the file, so the
// thread receiving the bytes never waits for it; only the final digest waits
// for the hash to catch up.

// Hashes the first `target` bytes of a file as they are written, reading
// them back on its own thread. Each Restart begins again from byte 0 (the
// file was emptied or replaced).
class FileHasher {
 public:
  explicit FileHasher(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FileHasher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // The file now holds `target` bytes from byte 0 (no bytes were replaced).
  void Advance(std::uint64_t target) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target_ = target;
    }
    wake_.notify_all();
  }

  // The file was emptied or its bytes replaced; it now holds `target` bytes.
  void Restart(std::uint64_t target) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      target_ = target;
      failed_ = false;
    }
    wake_.notify_all();
  }

  // Waits until every byte up to the target is hashed; the lowercase hex
  // digest, or "" when the file could not be read back.
  std::string Digest() {
    std::unique_lock<std::mutex> lock(mutex_);
    digest_wanted_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] {
      return failed_ || (hashed_generation_ == generation_ && hashed_ == target_);
    });
    digest_wanted_ = false;
    if (failed_) return std::string();
    Sha256Digest digest;
    if (!sha_.Digest(&digest)) return std::string();
    return ToHex(digest.data(), digest.size());
  }

 private:
  void Run() {
    std::vector<char> buffer(kHashRead);
    std::ifstream in;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A batch at a time while the file grows (few wake-ups, long reads);
      // everything once the digest is wanted.
      wake_.wait(lock, [this] {
        return stop_ || hashed_generation_ != generation_ ||
               (!failed_ && hashed_ < target_ &&
                (target_ - hashed_ >= kHashBatch || digest_wanted_));
      });
      if (stop_) return;
      if (hashed_generation_ != generation_) {
        hashed_generation_ = generation_;
        hashed_ = 0;
        in.close();
        in.clear();
        if (!sha_.Reset()) failed_ = true;
        if (hashed_ == target_) done_.notify_all();
        continue;
      }
      const std::uint64_t generation = generation_;
      const std::uint64_t from = hashed_;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), target_ - hashed_));
      lock.unlock();
      // Read outside the lock: the writer goes on meanwhile.
      bool read_ok = true;
      if (!in.is_open()) {
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(FsPath(path_), std::ios::in | std::ios::binary);
        if (in) in.seekg(static_cast<std::streamoff>(from));
      }
      in.read(buffer.data(), static_cast<std::streamsize>(want));
      read_ok = in.gcount() == static_cast<std::streamsize>(want);
      lock.lock();
      if (generation != generation_) continue;  // emptied meanwhile: start again
      if (!read_ok || !sha_.Update(buffer.data(), want)) {
        failed_ = true;
        in.close();
        in.clear();
      } else {
        hashed_ += want;
      }
      if (failed_ || hashed_ == target_) done_.notify_all();
    }
  }

  // Bytes read back at a time, and how many the file must have grown by
  // before the hash wakes while it is still being written.
  static constexpr std::size_t kHashRead = 2 * kFileBufferSize;
  static constexpr std::uint64_t kHashBatch = 4 * kFileBufferSize;

  const std::string path_;
  Sha256Hasher sha_;  // the hashing thread's alone until Digest
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t target_ = 0;
  std::uint64_t generation_ = 1;
  std::uint64_t hashed_generation_ = 0;
  std::uint64_t hashed_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  bool digest_wanted_ = false;
  std::thread thread_;
};

class ArchiveFile {
 public:
  ArchiveFile(std::string path, bool hash) : path_(std::move(path)) {
    buffer_.reserve(kFileBufferSize);
    if (hash) hasher_ = std::make_unique<FileHasher>(path_);
  }

  // Called with the bytes on disk from byte 0 each time a block reached the
  // file (readable through another handle), and with 0 when the file is
  // emptied. Runs on the writing thread.
  void SetDiskCallback(std::function<void(std::uint64_t)> on_disk) {
    on_disk_ = std::move(on_disk);
  }

  // Empties the file (creating it) and restarts the hash. False when the
  // file cannot be opened.
  bool Reset() {
    // A reader of the growing file learns first that its bytes go away.
    if (on_disk_) on_disk_(0);
    file_.close();
    buffer_.clear();
    written_ = 0;
    flushed_ = 0;
    file_.pubsetbuf(nullptr, 0);
    ok_ = file_.open(FsPath(path_), std::ios::out | std::ios::binary | std::ios::trunc) != nullptr;
    if (hasher_) hasher_->Restart(0);
    return ok_;
  }

  // Keeps the bytes already in the file (hashed in the background) and opens
  // it for appending. False (nothing kept) when there is no file, it is
  // longer than `limit`, or it cannot be opened; Reset is then the way on.
  bool Resume(std::uint64_t limit) {
    file_.close();
    buffer_.clear();
    written_ = 0;
    flushed_ = 0;
    ok_ = false;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(FsPath(path_), ec);
    if (ec || size == 0 || size > limit) return false;
    file_.pubsetbuf(nullptr, 0);
    ok_ = file_.open(FsPath(path_), std::ios::out | std::ios::binary | std::ios::app) != nullptr;
    if (!ok_) return false;
    written_ = size;
    flushed_ = size;
    if (hasher_) hasher_->Restart(size);
    if (on_disk_) on_disk_(size);
    return true;
  }

  bool Write(const char* data, std::size_t size) {
    if (!ok_) return false;
    while (size > 0) {
      const std::size_t n = std::min(size, kFileBufferSize - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + n);
      data += n;
      size -= n;
      written_ += n;
      if (buffer_.size() == kFileBufferSize && !Flush()) return false;
    }
    return true;
  }

  // Writes out the buffer and closes the file. False when anything failed.
  bool Close() {
    bool flushed = file_.is_open() && Flush();
    bool closed = file_.close() != nullptr;
    return ok_ && flushed && closed;
  }

  // Lowercase hex SHA-256 of the bytes written since the last Reset (the
  // kept bytes of Resume included); waits for the hashing thread.
  std::string Sha256() {
    if (!hasher_) return std::string();
    if (file_.is_open()) Flush();
    return hasher_->Digest();
  }

  std::uint64_t written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  bool Flush() {
    if (!ok_) return false;
    if (!buffer_.empty()) {
      const auto n = static_cast<std::streamsize>(buffer_.size());
      if (file_.sputn(buffer_.data(), n) != n || file_.pubsync() != 0) {
        ok_ = false;
        return false;
      }
      buffer_.clear();
    }
    if (flushed_ != written_) {
      flushed_ = written_;
      if (hasher_) hasher_->Advance(flushed_);
      if (on_disk_) on_disk_(flushed_);
    }
    return true;
  }

  std::string path_;
  std::vector<char> buffer_;
  std::filebuf file_;
  std::unique_ptr<FileHasher> hasher_;
  std::function<void(std::uint64_t)> on_disk_;
  std::uint64_t written_ = 0;  // bytes in the file and the buffer
  std::uint64_t flushed_ = 0;  // bytes handed to the system
  bool ok_ = false;
};

// The headers of the response being received; a status line starts a new one.
struct ResponseHeaders {
  long status = 0;
  std::string content_range;
  std::string etag;
  std::string last_modified;
  bool complete = false;  // the empty line after the headers was seen

  void OnLine(const std::string& line) {
    if (StartsWithIgnoringAsciiCase(line, "HTTP/")) {
      *this = ResponseHeaders();
      std::size_t space = line.find(' ');
      if (space != std::string::npos) status = std::atol(line.c_str() + space + 1);
      return;
    }
    if (line.empty()) {
      complete = true;
      return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string name = line.substr(0, colon);
    std::string value = Trim(line.substr(colon + 1));
    if (StartsWithIgnoringAsciiCase(name, "Content-Range") && name.size() == 13) {
      content_range = value;
    } else if (StartsWithIgnoringAsciiCase(name, "ETag") && name.size() == 4) {
      etag = value;
    } else if (StartsWithIgnoringAsciiCase(name, "Last-Modified") && name.size() == 13) {
      last_modified = value;
    }
  }

  // A response that is not the last of the chain: an interim answer or a
  // redirect that libcurl follows.
  bool Interim() const { return status < 200 || (status >= 300 && status < 400); }

  // The value for If-Range: a strong ETag, else Last-Modified, else "".
  std::string Validator() const {
    if (!etag.empty() && !StartsWithIgnoringAsciiCase(etag, "W/")) return etag;
    return last_modified;
  }
};

// ---------------------------------------------------------------------------
// The validator file beside a partial archive: the server's ETag or
// Last-Modified of the answer whose bytes are on disk, and the URL they came
// from, so that a later attempt, also of a later run, can ask for the rest
// with If-Range.

// Removes the archive and its validator file.
void RemoveArchive(const std::string& path) {
  RemoveQuietly(path);
  RemoveQuietly(ValidatorFile(path));
}

// Writes the validator file; an empty validator removes it (bytes that
// cannot be checked are not resumed by a later run). Failures only cost the
// resume.
void SaveValidator(const std::string& archive, const std::string& url,
                   const std::string& validator) {
  const std::string file = ValidatorFile(archive);
  if (validator.empty()) {
    RemoveQuietly(file);
    return;
  }
  try {
    std::string text = nlohmann::json{{"url", url}, {"validator", validator}}.dump();
    std::ofstream out(FsPath(file), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) RemoveQuietly(file);
  } catch (const std::exception&) {
    RemoveQuietly(file);  // a validator that is no UTF-8 text
  }
}

// The validator stored for `url` beside `archive`; empty when there is none,
// it belongs to another URL, or it is not a plain header value.
std::string LoadValidator(const std::string& archive, const std::string& url) {
  constexpr std::uintmax_t kMaxValidatorFileBytes = 16384;
  const std::string file = ValidatorFile(archive);
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(FsPath(file), ec);
  if (ec || size > kMaxValidatorFileBytes) return std::string();
  try {
    nlohmann::json stored = ReadJsonFile(file);
    if (!stored.is_object() || stored.value("url", std::string()) != url) return std::string();
    std::string validator = stored.value("validator", std::string());
    bool plain = std::all_of(validator.begin(), validator.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
    return plain ? validator : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

// Why the archive's own callbacks refused an answer. They end the transfer by
// returning false from the body callback, never by throwing through libcurl.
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
  ArchiveFile* file = nullptr;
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
      switch (
          internal::DecideResume(offset, headers.status, headers.content_range, descriptor->size)) {
        case internal::ResumeDecision::kAppend:
          base = offset;
          break;
        case internal::ResumeDecision::kReplace:
          base = 0;
          if (!file->Reset()) refusal = Refusal::kWriteFailed;
          break;
        case internal::ResumeDecision::kStartOver:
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

// The probe's answer: no connection when it was refused or not resolved, when
// it got no answer within the connect timeout (a network that swallows
// packets), and when it was cancelled (a cancelled probe found nothing).
bool ProbeFoundConnection(const HttpWorker::Status& status, Clock::duration elapsed,
                          const internal::DownloaderSettings& settings) {
  if (status.cancelled) return false;
  if (status.code == error::kConnection) return false;
  if (status.code != 0 && LastedUntilTimeout(elapsed, settings)) return false;
  return true;
}

Verdict JudgeAttempt(const ArchiveAttempt& attempt, const HttpWorker::Status& status,
                     Clock::duration elapsed, HttpWorker& worker,
                     const internal::DownloaderSettings& settings) {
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
  if (!internal::IsConnected(worker, settings)) {
    if (worker.CancelRequested()) return Verdict(Outcome::kCancelled);
    return Verdict(Outcome::kNetworkGone, status.code, status.message);
  }
  if (attempt.bytes > 0 || status.transient || LastedUntilTimeout(elapsed, settings)) {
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
    if (connected) sentry().breadcrumb_writer(kCategory) << "Connection restored";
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
                              const internal::DownloaderSettings& settings) {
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
      sentry().breadcrumb_writer(kCategory) << "Bytes are arriving again";
      notice.Report(true);
    }
    if (probe.valid()) {
      if (probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      bool connected = ProbeFoundConnection(probe.get(), now - probe_started, settings);
      // A probe that ends after bytes came again says nothing about them.
      bool still_quiet = now - quiet_since >= settings.silence_notice;
      if (worker.CancelRequested()) continue;
      if (!connected && still_quiet && !notice.down()) {
        sentry().breadcrumb_writer(kCategory)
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
      probe = prober->get(settings.probe_url, {}, nullptr, nullptr, BaseOptions(settings));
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
                                     const internal::DownloaderSettings& settings) {
  std::chrono::milliseconds delay = settings.retry_delay;
  for (int i = 1; i < attempts_without_progress && delay < settings.max_retry_delay; ++i) {
    delay *= 2;
  }
  return std::min(delay, settings.max_retry_delay);
}

// Checks a complete archive against the descriptor: returns when it is
// right (its validator file removed), else removes both and throws code 1.
void FinishArchive(ArchiveFile& file, SetupDescriptor& descriptor, long http_code) {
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
    sentry().breadcrumb_writer(kCategory) << "Archive refused: " << problem;
    throw error::exception(error::kDownload, problem);
  }
  RemoveQuietly(ValidatorFile(descriptor.path));
  sentry().breadcrumb_writer(kCategory) << "Download complete: " << descriptor.path;
}

// Opens the archive file: the bytes of an earlier attempt stay when their
// validator file names this URL; otherwise the file starts empty.
void OpenArchive(ArchiveFile& file, const SetupDescriptor& descriptor, std::string* validator) {
  *validator = LoadValidator(descriptor.path, descriptor.url);
  if (!validator->empty() && file.Resume(descriptor.size)) {
    sentry().breadcrumb_writer(kCategory)
        << "Partial archive kept: " << file.written() << " bytes of " << descriptor.path;
    return;
  }
  validator->clear();
  RemoveQuietly(ValidatorFile(descriptor.path));
  if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
}

}  // namespace

// ---------------------------------------------------------------------------
// internal

namespace internal {

DownloaderSettings DownloaderSettings::Defaults() {
  DownloaderSettings settings;
  settings.descriptor_url = kDescriptorUrl;
  settings.probe_url = kProbeUrl;
  settings.game_list_url = kApiBaseUrl;
  settings.game_meta_url = kGameMetaUrl;
  settings.trusted_keys = BuildTrustedKeys();
  return settings;
}

bool ParseContentRange(const std::string& value, ContentRange* range) {
  std::string text = Trim(value);
  if (!StartsWithIgnoringAsciiCase(text, "bytes ")) return false;
  text = Trim(text.substr(6));
  auto parse_number = [](const std::string& digits, std::uint64_t* out) {
    if (digits.empty() || digits.size() > 19) return false;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = n;
    return true;
  };
  std::size_t dash = text.find('-');
  std::size_t slash = text.find('/');
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
  ContentRange parsed;
  if (!parse_number(text.substr(0, dash), &parsed.first) ||
      !parse_number(text.substr(dash + 1, slash - dash - 1), &parsed.last) ||
      parsed.last < parsed.first) {
    return false;
  }
  std::string total = text.substr(slash + 1);
  if (total == "*") {
    parsed.total = -1;
  } else {
    std::uint64_t n = 0;
    if (!parse_number(total, &n) || n <= parsed.last || n > static_cast<std::uint64_t>(INT64_MAX)) {
      return false;
    }
    parsed.total = static_cast<std::int64_t>(n);
  }
  *range = parsed;
  return true;
}

ResumeDecision DecideResume(std::uint64_t offset, long http_status,
                            const std::string& content_range, std::uint64_t size) {
  if (offset == 0) return ResumeDecision::kReplace;
  if (http_status == 416) return ResumeDecision::kStartOver;
  if (http_status != 206) return ResumeDecision::kReplace;
  ContentRange range;
  if (!ParseContentRange(content_range, &range) || range.first != offset || range.last >= size ||
      (range.total >= 0 && static_cast<std::uint64_t>(range.total) != size)) {
    return ResumeDecision::kStartOver;
  }
  return ResumeDecision::kAppend;
}

bool IsConnected(HttpWorker& worker, const DownloaderSettings& settings) {
  Clock::time_point started = Clock::now();
  HttpWorker::Status status =
      worker.get(settings.probe_url, {}, nullptr, nullptr, BaseOptions(settings)).get();
  return ProbeFoundConnection(status, Clock::now() - started, settings);
}

std::string Excerpt(const std::string& text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 3);
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
  }
  if (text.size() <= limit) return out;
  // Do not end inside a UTF-8 sequence.
  std::size_t end = out.size();
  while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0xC0) --end;
  out.resize(end);
  return out + "...";
}

namespace {

// Download with the given transfer options; `sink_ok` (when given) tells
// whether every byte reached the file.
DownloadResult DownloadWith(HttpWorker& worker, const std::string& url, const std::string& file,
                            const HttpWorker::ProgressCallback& on_progress,
                            const DownloaderSettings& settings, const HttpWorker::Options& options,
                            bool* sink_ok) {
  sentry().breadcrumb_writer(kCategory) << "Download: " << url << ", " << file;
  auto out = std::make_shared<std::ofstream>(FsPath(file), std::ios::binary | std::ios::trunc);
  HttpWorker::Status status = worker
                                  .get(
                                      url, {},
                                      [out](const char* data, std::size_t size) {
                                        out->write(data, static_cast<std::streamsize>(size));
                                      },
                                      on_progress, options)
                                  .get();
  out->close();
  if (sink_ok) *sink_ok = !out->fail();
  DownloadResult result{status.code, status.message, status.http_code};
  result.cancelled = status.cancelled;
  result.too_large = status.too_large;
  if (result.code != 0 && !result.too_large && !IsConnected(worker, settings)) {
    result.code = error::kConnection;
    result.message.clear();
  }
  return result;
}

// The HTTP status of a remote document, in the player's words.
std::string ServerFailure(long http_code) {
  return FillTitle(TextTable::Get(TextServerUnavailable), "HTTP " + std::to_string(http_code));
}

// A short, bounded excerpt of a file's beginning, for a log line.
std::string FileExcerpt(const std::string& file) {
  std::ifstream in(FsPath(file), std::ios::binary);
  std::string head(kLogExcerptBytes + 1, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return Excerpt(head, kLogExcerptBytes);
}

// The whole of a small file (a descriptor or its signature, both limited in
// size while they arrive); "" when it does not open.
std::string ReadSmallFile(const std::string& file) {
  std::ifstream in(FsPath(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What became of a small document's fetch.
struct DocumentFetch {
  std::string file;
  DownloadResult result;
  bool kept = false;        // `file` now holds the complete 2xx answer
  bool unwritable = false;  // the answer could not be stored
};

// Fetches a small document of at most `max_bytes` into `folder`/`name`
// through a temporary name beside it, keeping it only when it arrived whole
// with a 2xx status. Never throws.
DocumentFetch FetchDocument(HttpWorker& worker, const std::string& url, const std::string& folder,
                            const std::string& name, std::uint64_t max_bytes,
                            const DownloaderSettings& settings) {
  DocumentFetch fetch;
  fetch.file = JoinPath(folder, name);
  try {
    CreateDirectories(folder);
    std::string partial = fetch.file + ".part";
    bool written = false;
    HttpWorker::Options options = BaseOptions(settings);
    options.max_body_size = max_bytes;
    fetch.result = DownloadWith(worker, url, partial, nullptr, settings, options, &written);
    const DownloadResult& result = fetch.result;
    bool whole = result.code == 0 && !result.cancelled && result.http_code >= 200 &&
                 result.http_code < 300 && written;
    std::error_code ec;
    if (whole) std::filesystem::rename(FsPath(partial), FsPath(fetch.file), ec);
    fetch.kept = whole && !ec;
    fetch.unwritable = result.code == 0 && !result.cancelled && (!written || ec);
    if (!fetch.kept) {
      auto line = sentry().breadcrumb_writer(kCategory);
      line << "Download failed: " << url << ", ";
      if (result.cancelled) {
        line << "cancelled";
      } else if (result.code != 0) {
        line << "code " << result.code << " " << result.message;
      } else if (fetch.unwritable) {
        line << "cannot write " << fetch.file;
      } else {
        line << "HTTP " << result.http_code << ": " << FileExcerpt(partial);
      }
      RemoveQuietly(partial);
    }
  } catch (const std::exception& e) {
    fetch.unwritable = true;
    sentry().breadcrumb_writer(kCategory) << "Download failed: " << url << ", " << e.what();
  }
  return fetch;
}

std::string DataFolder(const DownloaderSettings& settings) {
  return settings.launcher_data_dir.empty() ? GetLauncherDataDir() : settings.launcher_data_dir;
}

// Fetches the metadata file, throwing what LoadGameSize promises when it
// does not arrive.
void FetchGameMetaOrThrow(HttpWorker& worker, const DownloaderSettings& settings) {
  DocumentFetch fetch = FetchDocument(worker, settings.game_meta_url, DataFolder(settings),
                                      kGameMetaFileName, kMaxGameMetaBytes, settings);
  if (fetch.kept) return;
  const DownloadResult& r = fetch.result;
  if (r.too_large) throw error::exception(error::kInvalidDescriptor, "size_install");
  if (r.code == error::kConnection) {
    throw error::exception(error::kConnection, std::string(TextTable::Get(TextConnectionProblem)) +
                                                   " " + TextTable::Get(TextCheckConnection));
  }
  if (r.code != 0) throw error::exception(r.code, r.message);
  if (fetch.unwritable) throw error::exception(error::kFileOpen, fetch.file);
  if (r.cancelled) throw error::exception(error::kDownload, "cancelled");
  throw error::exception(error::kDownload, ServerFailure(r.http_code));
}

}  // namespace

DownloadResult Download(HttpWorker& worker, const std::string& url, const std::string& file,
                        const HttpWorker::ProgressCallback& on_progress,
                        const DownloaderSettings& settings) {
  return DownloadWith(worker, url, file, on_progress, settings, BaseOptions(settings), nullptr);
}

SetupDescriptor FetchDescriptor(HttpWorker& worker, const std::string& temp_dir,
                                const DownloaderSettings& settings) {
  std::string descriptor_file = JoinPath(temp_dir, kDescriptorFileName);
  HttpWorker::Options options = HttpsOnly(BaseOptions(settings));
  options.max_body_size = kMaxDescriptorBytes;
  DownloadResult result = DownloadWith(worker, settings.descriptor_url, descriptor_file, nullptr,
                                       settings, options, nullptr);
  if (result.cancelled) {
    RemoveQuietly(descriptor_file);
    sentry().breadcrumb_writer(kCategory) << "Descriptor fetch cancelled";
    return SetupDescriptor();
  }
  if (result.too_large) {
    RemoveQuietly(descriptor_file);
    throw error::exception(error::kInvalidDescriptor,
                           "larger than " + std::to_string(kMaxDescriptorBytes) + " bytes");
  }
  if (result.code != 0) {
    RemoveQuietly(descriptor_file);
    throw error::exception(result.code, result.message);
  }
  if (result.http_code < 200 || result.http_code >= 300) {
    sentry().breadcrumb_writer(kCategory)
        << "Descriptor refused: HTTP " << result.http_code << ": " << FileExcerpt(descriptor_file);
    RemoveQuietly(descriptor_file);
    throw error::exception(error::kDownload, ServerFailure(result.http_code));
  }
  if (!settings.trusted_keys.empty()) {
    // The signature beside it; 404 and 410 say the server has none.
    const std::string signature_file = descriptor_file + kSignatureSuffix;
    options.max_body_size = kMaxSignatureBytes;
    DownloadResult signature = DownloadWith(worker, settings.descriptor_url + kSignatureSuffix,
                                            signature_file, nullptr, settings, options, nullptr);
    if (signature.cancelled) return SetupDescriptor();
    if (signature.too_large) throw error::exception(error::kInvalidDescriptor, "signature");
    if (signature.code != 0) throw error::exception(signature.code, signature.message);
    const bool absent = signature.http_code == 404 || signature.http_code == 410;
    if (!absent && (signature.http_code < 200 || signature.http_code >= 300)) {
      throw error::exception(error::kDownload, ServerFailure(signature.http_code));
    }
    const std::string signature_text = absent ? std::string() : ReadSmallFile(signature_file);
    VerifyDescriptorSignature(ReadSmallFile(descriptor_file), absent ? nullptr : &signature_text,
                              settings.trusted_keys);
  }
  SetupDescriptor descriptor =
      CreateDescriptor(descriptor_file, JoinPath(temp_dir, kArchiveFileName));
  if (!settings.trusted_keys.empty() && descriptor.sha256.empty()) {
    // A signature binds the archive only through its SHA-256.
    throw error::exception(error::kInvalidDescriptor, "sha256");
  }
  CheckDescriptorExpiry(descriptor.expires, static_cast<std::int64_t>(std::time(nullptr)),
                        !settings.trusted_keys.empty());
  return descriptor;
}

std::string DownloadGameList(HttpWorker& worker, const DownloaderSettings& settings) {
  return FetchDocument(worker, settings.game_list_url, DataFolder(settings), kGameListFile,
                       kMaxGameListBytes, settings)
      .file;
}

std::string DownloadGameMeta(HttpWorker& worker, const DownloaderSettings& settings) {
  return FetchDocument(worker, settings.game_meta_url, DataFolder(settings), kGameMetaFileName,
                       kMaxGameMetaBytes, settings)
      .file;
}

long long ParseGameSize(const std::string& meta_file) {
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(FsPath(meta_file), ec);
  if (!ec && bytes > kMaxGameMetaBytes) {
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  nlohmann::json meta;
  try {
    meta = ReadJsonFile(meta_file);
  } catch (const nlohmann::json::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Game metadata: not JSON: " << Excerpt(e.what());
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  if (!meta.is_object() || !meta.contains("size_install") || !meta["size_install"].is_number()) {
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  double megabytes = meta["size_install"].get<double>();
  if (!(megabytes >= 0.0) || megabytes > static_cast<double>(kMaxGameSizeMegabytes)) {
    sentry().breadcrumb_writer(kCategory) << "Game metadata: size_install out of range";
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  return static_cast<long long>(megabytes);
}

long long LoadGameSize(HttpWorker& worker, const DownloaderSettings& settings) {
  const std::string meta_file = JoinPath(DataFolder(settings), kGameMetaFileName);
  bool fetched = false;
  if (!FileExists(meta_file)) {
    FetchGameMetaOrThrow(worker, settings);
    fetched = true;
  }
  try {
    return ParseGameSize(meta_file);
  } catch (const error::exception& e) {
    // A file that cannot be read is not kept: a later start fetches it anew.
    RemoveQuietly(meta_file);
    if (fetched || e.code == error::kFileOpen) throw;
    sentry().breadcrumb_writer(kCategory)
        << "Game metadata unreadable, fetching again: " << e.what();
  }
  FetchGameMetaOrThrow(worker, settings);
  try {
    return ParseGameSize(meta_file);
  } catch (const error::exception&) {
    RemoveQuietly(meta_file);
    throw;
  }
}

bool FetchRange(HttpWorker& worker, const std::string& url, std::uint64_t first, std::uint64_t last,
                std::uint64_t size, const std::string& file, const DownloaderSettings& settings) {
  if (last < first || last >= size) return false;
  struct Range {
    ResponseHeaders headers;
    bool fits = false;
    std::uint64_t bytes = 0;
    std::ofstream out;
  };
  auto range = std::make_shared<Range>();
  range->out.open(FsPath(file), std::ios::binary | std::ios::trunc);
  if (!range->out) return false;
  const std::uint64_t length = last - first + 1;
  HttpWorker::Options options = HttpsOnly(BaseOptions(settings));
  options.on_header = [range](const std::string& line) { range->headers.OnLine(line); };
  options.on_body = [range, first, last, size, length](const char* data, std::size_t n) {
    if (range->bytes == 0 && !range->fits) {
      ContentRange answer;
      range->fits = range->headers.status == 206 &&
                    ParseContentRange(range->headers.content_range, &answer) &&
                    answer.first == first && answer.last == last &&
                    answer.total == static_cast<std::int64_t>(size);
      if (!range->fits) return false;
    }
    if (range->bytes + n > length) return false;
    range->out.write(data, static_cast<std::streamsize>(n));
    range->bytes += n;
    return static_cast<bool>(range->out);
  };
  const std::list<std::string> header_lines = {"Range: bytes=" + std::to_string(first) + "-" +
                                               std::to_string(last)};
  HttpWorker::Status status = worker.get(url, header_lines, nullptr, nullptr, options).get();
  range->out.close();
  const bool whole = status.code == 0 && !status.cancelled && !worker.CancelRequested() &&
                     range->fits && range->bytes == length && !range->out.fail();
  sentry().breadcrumb_writer(kCategory)
      << "Range " << first << "-" << last << " of " << Excerpt(url, kLogUrlBytes) << ": "
      << (whole ? "received" : "not served") << " (HTTP " << range->headers.status << ")";
  if (!whole) RemoveQuietly(file);
  return whole;
}

void DownloadLauncher(HttpWorker& worker, SetupDescriptor& descriptor,
                      const PercentCallback& on_percent, const ConnectionCallback& on_connection,
                      const DownloaderSettings& settings, const DiskCallback& on_disk) {
  worker.cancelled = false;
  descriptor.downloaded = 0;

  ArchiveFile file(descriptor.path, !descriptor.sha256.empty());
  if (on_disk) file.SetDiskCallback(on_disk);
  std::string validator;  // If-Range value for the bytes on disk
  OpenArchive(file, descriptor, &validator);
  descriptor.downloaded = static_cast<std::uint32_t>(file.written());
  if (descriptor.size > 0 && file.written() == descriptor.size) {
    // A whole archive from an earlier run: without a hash to prove it, it is
    // fetched again.
    if (!descriptor.sha256.empty() && file.Sha256() == descriptor.sha256) {
      if (on_percent) on_percent(100.0f);
      FinishArchive(file, descriptor, 0);
      return;
    }
    if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
    validator.clear();
    descriptor.downloaded = 0;
  }

  const HttpWorker::Options base_options = HttpsOnly(BaseOptions(settings));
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

    std::list<std::string> header_lines;
    if (attempt->offset > 0) {
      header_lines.push_back("Range: bytes=" + std::to_string(attempt->offset) + "-");
      if (!validator.empty()) header_lines.push_back("If-Range: " + validator);
      sentry().breadcrumb_writer(kCategory)
          << "Resume download: " << descriptor.url << " from byte " << attempt->offset;
    } else {
      sentry().breadcrumb_writer(kCategory)
          << "Download: " << descriptor.url << ", " << descriptor.path;
    }
    HttpWorker::Options options = base_options;
    options.on_header = [attempt](const std::string& line) { attempt->OnHeader(line); };
    options.on_body = [attempt](const char* data, std::size_t size) {
      return attempt->OnBody(data, size);
    };

    Clock::time_point started = Clock::now();
    HttpWorker::Status status = RunAttempt(worker, descriptor.url, header_lines, options, attempt,
                                           notice, prober, settings);
    Verdict verdict = JudgeAttempt(*attempt, status, Clock::now() - started, worker, settings);
    descriptor.downloaded = static_cast<std::uint32_t>(file.written());
    if (attempt->refusal == Refusal::kNone && attempt->bytes > 0 && !attempt->validator.empty()) {
      validator = attempt->validator;
    }
    bool passed = file.written() > held;
    held = std::max<std::uint64_t>(held, file.written());
    {
      auto line = sentry().breadcrumb_writer(kCategory);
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
        sentry().breadcrumb_writer(kCategory)
            << "Resume refused (HTTP " << attempt->headers.status << "), starting from byte 0";
        if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
        RemoveQuietly(ValidatorFile(descriptor.path));
        validator.clear();
        descriptor.downloaded = 0;
        if (++without_progress >= settings.max_attempts_without_progress) {
          throw error::exception(error::kDownload, "The server does not resume the download");
        }
        continue;

      case Outcome::kNetworkGone:
        sentry().breadcrumb_writer(kCategory) << "Connection lost at byte " << file.written();
        notice.Report(false);
        while (!internal::IsConnected(worker, settings)) {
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

}  // namespace internal

// ---------------------------------------------------------------------------
// Public operations

HttpWorker& InstallHttpWorker() {
  static HttpWorker worker;
  return worker;
}

std::string ValidatorFile(const std::string& archive_file) { return archive_file + ".validator"; }

SetupDescriptor CreateDescriptor(const std::string& descriptor_file,
                                 const std::string& archive_file) {
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(FsPath(descriptor_file), ec);
  if (!ec && bytes > kMaxDescriptorBytes) {
    throw error::exception(error::kInvalidDescriptor,
                           "larger than " + std::to_string(kMaxDescriptorBytes) + " bytes");
  }
  nlohmann::json document;
  try {
    document = ReadJsonFile(descriptor_file);
  } catch (const nlohmann::json::exception& e) {
    sentry().breadcrumb_writer(kCategory)
        << "CreateDescriptor: not JSON: " << internal::Excerpt(e.what());
    throw error::exception(error::kInvalidDescriptor, "not a JSON document");
  }
  if (!document.is_object()) {
    throw error::exception(error::kInvalidDescriptor, "not a JSON object");
  }
  for (const char* key : {"url", "size", "version"}) {
    if (!document.contains(key)) throw error::exception(error::kInvalidDescriptor, key);
  }
  const nlohmann::json& url = document["url"];
  const nlohmann::json& size = document["size"];
  const nlohmann::json& version = document["version"];
  if (!url.is_string()) throw error::exception(error::kInvalidDescriptor, "url is not a string");
  if (!version.is_string()) {
    throw error::exception(error::kInvalidDescriptor, "version is not a string");
  }
  if (!size.is_number()) throw error::exception(error::kInvalidDescriptor, "size is not a number");
  double size_value = size.get<double>();
  if (!(size_value >= 0.0) || size_value >= 4294967296.0) {
    throw error::exception(error::kInvalidDescriptor, "size is out of range");
  }

  SetupDescriptor descriptor;
  descriptor.url = url.get<std::string>();
  descriptor.path = archive_file;
  descriptor.version = version.get<std::string>();
  descriptor.size = size.is_number_float() ? static_cast<std::uint32_t>(size_value)
                                           : static_cast<std::uint32_t>(size.get<std::uint64_t>());
  descriptor.downloaded = 0;
  if (!StartsWithIgnoringAsciiCase(descriptor.url, "https://") || descriptor.url.size() <= 8) {
    throw error::exception(error::kInvalidDescriptor, "url is not an HTTPS address");
  }
  if (document.contains("sha256")) {
    const nlohmann::json& sha = document["sha256"];
    std::string hex = sha.is_string() ? sha.get<std::string>() : std::string();
    bool valid = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                 });
    if (!valid) throw error::exception(error::kInvalidDescriptor, "sha256 is not a SHA-256");
    descriptor.sha256 = ToLowerAscii(hex);
  }
  if (document.contains("expires")) {
    const nlohmann::json& expires = document["expires"];
    std::int64_t at = 0;
    if (!expires.is_string() || !ParseUtcTime(expires.get<std::string>(), &at)) {
      throw error::exception(error::kInvalidDescriptor, "expires is not a UTC time");
    }
    descriptor.expires = expires.get<std::string>();
  }

  sentry().breadcrumb_writer(kCategory)
      << "CreateDescriptor: " << internal::Excerpt(descriptor.url, kLogUrlBytes) << ", "
      << descriptor.size << ", " << archive_file;
  return descriptor;
}

SetupDescriptor FetchDescriptor(const std::string& temp_dir) {
  return internal::FetchDescriptor(InstallHttpWorker(), temp_dir,
                                   internal::DownloaderSettings::Defaults());
}

void DownloadLauncher(SetupDescriptor& descriptor, const PercentCallback& on_percent,
                      const ConnectionCallback& on_connection) {
  internal::DownloadLauncher(InstallHttpWorker(), descriptor, on_percent, on_connection,
                             internal::DownloaderSettings::Defaults());
}

DownloadResult Download(HttpWorker& worker, const std::string& url, const std::string& file,
                        const HttpWorker::ProgressCallback& on_progress) {
  return internal::Download(worker, url, file, on_progress,
                            internal::DownloaderSettings::Defaults());
}

bool IsConnected(HttpWorker& worker) {
  return internal::IsConnected(worker, internal::DownloaderSettings::Defaults());
}

std::string DownloadGameList() {
  return internal::DownloadGameList(InstallHttpWorker(), internal::DownloaderSettings::Defaults());
}

std::string DownloadGameMeta(HttpWorker& worker) {
  return internal::DownloadGameMeta(worker, internal::DownloaderSettings::Defaults());
}

long long LoadGameSize(HttpWorker& worker) {
  return internal::LoadGameSize(worker, internal::DownloaderSettings::Defaults());
}

}  // namespace lzelvo_setup
