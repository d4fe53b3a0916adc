#include "net/downloader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

constexpr char kCategory[] = "Downloader";
constexpr char kArchiveFileName[] = "launcher.tmp";
// Write buffer of the archive file: big enough that a write call reaches the
// system only every megabyte.
constexpr std::size_t kFileBufferSize = 1 << 20;

using Clock = std::chrono::steady_clock;

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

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
// The archive file: a buffered binary file that can be emptied again, and the
// SHA-256 of exactly the bytes written to it.

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Thrown from a callback to end a transfer; caught where the future is read.
struct WriteFailed {};
struct TooLarge {};
struct StartOver {};

class ArchiveFile {
 public:
  ArchiveFile(std::string path, bool hash) : path_(std::move(path)), buffer_(kFileBufferSize) {
    if (hash) {
      sha_.reset(EVP_MD_CTX_new());
      if (!sha_) throw std::bad_alloc();
    }
  }

  // Empties the file (creating it) and restarts the hash. False when the
  // file cannot be opened.
  bool Reset() {
    file_.close();
    file_.pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    written_ = 0;
    ok_ = file_.open(FsPath(path_), std::ios::out | std::ios::binary | std::ios::trunc) != nullptr;
    if (sha_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1) ok_ = false;
    return ok_;
  }

  bool Write(const char* data, std::size_t size) {
    if (!ok_) return false;
    if (file_.sputn(data, static_cast<std::streamsize>(size)) !=
        static_cast<std::streamsize>(size)) {
      ok_ = false;
      return false;
    }
    if (sha_ && EVP_DigestUpdate(sha_.get(), data, size) != 1) {
      ok_ = false;
      return false;
    }
    written_ += size;
    return true;
  }

  // Writes out the buffer and closes the file. False when anything failed.
  bool Close() {
    bool flushed = file_.is_open() && file_.pubsync() == 0;
    bool closed = file_.close() != nullptr;
    return ok_ && flushed && closed;
  }

  // Lowercase hex SHA-256 of the bytes written since the last Reset.
  std::string Sha256() const {
    if (!sha_) return std::string();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), sha_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) {
      return std::string();
    }
    return ToHex(digest, length);
  }

  std::uint64_t written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<char> buffer_;
  std::filebuf file_;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> sha_;
  std::uint64_t written_ = 0;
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

// One attempt's bookkeeping, shared by the header, write and progress
// callbacks on the worker's thread. The calling thread reads it only after
// the attempt's future is ready.
struct ArchiveAttempt {
  ArchiveFile* file = nullptr;
  SetupDescriptor* descriptor = nullptr;
  const PercentCallback* on_percent = nullptr;
  std::uint64_t offset = 0;  // bytes on disk asked to be kept (Range start)
  std::uint64_t held = 0;    // bytes reached before; no percentage below it
  float* reported = nullptr; // highest percentage reported so far

  ResponseHeaders headers;
  bool decided = false;
  std::uint64_t base = 0;    // where this response's body starts in the file
  std::string validator;     // of the response whose body is being written
  bool start_over = false;   // the answer cannot continue the bytes on disk

  // Decides, once per attempt, what the final response's body means.
  void Decide() {
    if (decided) return;
    decided = true;
    if (offset == 0) {
      base = 0;
    } else {
      switch (internal::DecideResume(offset, headers.status, headers.content_range,
                                     descriptor->size)) {
        case internal::ResumeDecision::kAppend:
          base = offset;
          break;
        case internal::ResumeDecision::kReplace:
          base = 0;
          if (!file->Reset()) throw WriteFailed();
          break;
        case internal::ResumeDecision::kStartOver:
          start_over = true;
          throw StartOver();
      }
    }
    if (headers.status >= 200 && headers.status < 300) validator = headers.Validator();
  }

  void OnHeader(const std::string& line) {
    if (decided) return;
    headers.OnLine(line);
    if (headers.complete && !headers.Interim()) Decide();
  }

  void OnWrite(const char* data, std::size_t size) {
    Decide();
    if (file->written() + size > descriptor->size) throw TooLarge();
    if (!file->Write(data, size)) throw WriteFailed();
  }

  void OnProgress(unsigned done, unsigned total) {
    if (!decided) return;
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
    if (!parse_number(total, &n) || n <= parsed.last) return false;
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
  if (status.code == error::kConnection) return false;
  // No answer within the connect timeout is no connection either (a network
  // that swallows packets instead of refusing them).
  if (status.code != 0 && LastedUntilTimeout(Clock::now() - started, settings)) return false;
  return true;
}

namespace {

// Download with the given transfer options; `sink_ok` (when given) tells
// whether every byte reached the file.
DownloadResult DownloadWith(HttpWorker& worker, const std::string& url, const std::string& file,
                            const HttpWorker::ProgressCallback& on_progress,
                            const DownloaderSettings& settings,
                            const HttpWorker::Options& options, bool* sink_ok) {
  sentry().breadcrumb_writer(kCategory) << "Download: " << url << ", " << file;
  auto out = std::make_shared<std::ofstream>(FsPath(file), std::ios::binary | std::ios::trunc);
  HttpWorker::Status status =
      worker
          .get(url, {},
               [out](const char* data, std::size_t size) {
                 out->write(data, static_cast<std::streamsize>(size));
               },
               on_progress, options)
          .get();
  out->close();
  if (sink_ok) *sink_ok = !out->fail();
  DownloadResult result{status.code, status.message, status.http_code};
  if (result.code != 0 && !IsConnected(worker, settings)) {
    result.code = error::kConnection;
    result.message.clear();
  }
  return result;
}

// Fetches a small document into `file` through a temporary name beside it,
// keeping it only when it arrived whole with a 2xx status. Never throws.
std::string DownloadDocument(HttpWorker& worker, const std::string& url,
                             const std::string& folder, const std::string& name,
                             const DownloaderSettings& settings) {
  std::string file = JoinPath(folder, name);
  try {
    CreateDirectories(folder);
    std::string partial = file + ".part";
    bool written = false;
    DownloadResult result =
        DownloadWith(worker, url, partial, nullptr, settings, BaseOptions(settings), &written);
    bool whole = result.code == 0 && result.http_code >= 200 && result.http_code < 300 && written;
    std::error_code ec;
    if (whole) std::filesystem::rename(FsPath(partial), FsPath(file), ec);
    if (!whole || ec) {
      RemoveQuietly(partial);
      auto line = sentry().breadcrumb_writer(kCategory);
      line << "Download failed: " << url << ", ";
      if (result.code != 0) {
        line << "code " << result.code << " " << result.message;
      } else if (!written || ec) {
        line << "cannot write " << file;
      } else {
        line << "HTTP " << result.http_code;
      }
    }
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Download failed: " << url << ", " << e.what();
  } catch (...) {
    sentry().breadcrumb_writer(kCategory) << "Download failed: " << url;
  }
  return file;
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
  DownloadResult result = DownloadWith(worker, settings.descriptor_url, descriptor_file, nullptr,
                                       settings, HttpsOnly(BaseOptions(settings)), nullptr);
  if (result.code != 0) throw error::exception(result.code, result.message);
  return CreateDescriptor(descriptor_file, JoinPath(temp_dir, kArchiveFileName));
}

std::string DownloadGameList(HttpWorker& worker, const DownloaderSettings& settings) {
  std::string folder =
      settings.launcher_data_dir.empty() ? GetLauncherDataDir() : settings.launcher_data_dir;
  return DownloadDocument(worker, settings.game_list_url, folder, kGameListFile, settings);
}

std::string DownloadGameMeta(HttpWorker& worker, const DownloaderSettings& settings) {
  std::string folder =
      settings.launcher_data_dir.empty() ? GetLauncherDataDir() : settings.launcher_data_dir;
  return DownloadDocument(worker, settings.game_meta_url, folder, kGameMetaFileName, settings);
}

void DownloadLauncher(HttpWorker& worker, SetupDescriptor& descriptor,
                      const PercentCallback& on_percent, const ConnectionCallback& on_connection,
                      const DownloaderSettings& settings) {
  worker.cancelled = false;
  descriptor.downloaded = 0;

  ArchiveFile file(descriptor.path, !descriptor.sha256.empty());
  if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);

  const HttpWorker::Options base_options = HttpsOnly(BaseOptions(settings));
  std::uint64_t held = 0;       // highest byte count reached by any attempt
  float reported = 0.0f;        // highest percentage reported
  std::string validator;        // If-Range value for the bytes on disk
  int without_progress = 0;     // attempts in a row that got no further

  for (;;) {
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

    Clock::time_point started = Clock::now();
    HttpWorker::Status status;
    bool too_large = false;
    try {
      status = worker
                   .get(descriptor.url, header_lines,
                        [attempt](const char* data, std::size_t size) {
                          attempt->OnWrite(data, size);
                        },
                        [attempt](unsigned done, unsigned total) {
                          attempt->OnProgress(done, total);
                        },
                        options)
                   .get();
    } catch (const WriteFailed&) {
      throw error::exception(error::kFileOpen, descriptor.path);
    } catch (const TooLarge&) {
      too_large = true;
    } catch (const StartOver&) {
      // Handled below: the bytes on disk are dropped.
    }
    Clock::duration elapsed = Clock::now() - started;
    descriptor.downloaded = static_cast<std::uint32_t>(file.written());
    if (worker.cancelled) return;

    if (too_large) {
      RemoveQuietly(descriptor.path);
      throw error::exception(error::kDownload,
                             "The archive is larger than the setup descriptor's size (" +
                                 std::to_string(descriptor.size) + " bytes)");
    }
    if (attempt->decided && !attempt->start_over && file.written() > 0 &&
        !attempt->validator.empty()) {
      validator = attempt->validator;
    }
    bool got_further = file.written() > held;
    held = std::max<std::uint64_t>(held, file.written());

    if (status.code == 0 && !attempt->start_over && attempt->headers.status == 416 &&
        attempt->offset > 0) {
      attempt->start_over = true;  // a 416 without a body never reached Decide
    }
    if (attempt->start_over) {
      sentry().breadcrumb_writer(kCategory)
          << "Resume refused (HTTP " << attempt->headers.status << "), starting from byte 0";
      if (!file.Reset()) throw error::exception(error::kFileOpen, descriptor.path);
      validator.clear();
      descriptor.downloaded = 0;
      if (++without_progress >= settings.max_attempts_without_progress) {
        throw error::exception(error::kDownload, "The server does not resume the download");
      }
      continue;
    }

    if (status.code == 0) {
      // Complete as far as the transfer can tell: check what arrived.
      if (!file.Close()) {
        RemoveQuietly(descriptor.path);
        throw error::exception(error::kFileOpen, descriptor.path);
      }
      std::string problem;
      if (file.written() != descriptor.size) {
        problem = "The archive has " + std::to_string(file.written()) +
                  " bytes, the setup descriptor says " + std::to_string(descriptor.size);
      } else if (!descriptor.sha256.empty() && file.Sha256() != descriptor.sha256) {
        problem = "The archive's SHA-256 " + file.Sha256() +
                  " differs from the setup descriptor's " + descriptor.sha256;
      }
      if (!problem.empty()) {
        if (status.http_code < 200 || status.http_code >= 300) {
          problem += " (HTTP " + std::to_string(status.http_code) + ")";
        }
        RemoveQuietly(descriptor.path);
        sentry().breadcrumb_writer(kCategory) << "Archive refused: " << problem;
        throw error::exception(error::kDownload, problem);
      }
      sentry().breadcrumb_writer(kCategory) << "Download complete: " << descriptor.path;
      return;
    }

    // The transfer failed. Download's rule: no connection when the probe
    // finds none.
    if (!IsConnected(worker, settings)) {
      sentry().breadcrumb_writer(kCategory)
          << "Connection lost at byte " << file.written() << ": " << status.message;
      if (on_connection) on_connection(false);
      while (!IsConnected(worker, settings)) {
        if (worker.cancelled) return;
        std::this_thread::sleep_for(settings.probe_interval);
        if (worker.cancelled) return;
      }
      sentry().breadcrumb_writer(kCategory) << "Connection restored";
      if (on_connection) on_connection(true);
      without_progress = 0;
      continue;
    }

    // The network is there. A transfer that broke off after some bytes or
    // ran into a timeout goes on; anything else is the server's or the
    // address's fault and is reported.
    bool interrupted = got_further || status.code == error::kConnection ||
                       LastedUntilTimeout(elapsed, settings);
    if (!interrupted) throw error::exception(status.code, status.message);
    if (got_further) {
      without_progress = 0;
    } else if (++without_progress >= settings.max_attempts_without_progress) {
      throw error::exception(status.code, status.message);
    } else {
      std::this_thread::sleep_for(settings.retry_delay);
    }
    sentry().breadcrumb_writer(kCategory)
        << "Transfer interrupted at byte " << file.written() << ": " << status.message;
  }
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Public operations

HttpWorker& InstallHttpWorker() {
  static HttpWorker worker;
  return worker;
}

SetupDescriptor CreateDescriptor(const std::string& descriptor_file,
                                 const std::string& archive_file) {
  nlohmann::json document;
  try {
    document = ReadJsonFile(descriptor_file);
  } catch (const nlohmann::json::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "CreateDescriptor: not JSON: " << e.what();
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

  sentry().breadcrumb_writer(kCategory) << "CreateDescriptor: " << descriptor.url << ", "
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

}  // namespace lzelvo_setup
