#include "net/crash_upload.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/string_util.h"
#include "net/cloud_storage.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

constexpr char kCategory[] = "Firebase";

// The base name of `file` (after the last "/" or "\\") without characters
// that would need quoting in a header parameter.
std::string SafeFileName(const std::string& file) {
  std::string name = PathFileName(file);
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') c = '_';
  }
  return name.empty() ? "crash.dmp" : name;
}

// The event id of the service's answer: {"id": "..."} or the bare id.
std::string EventId(const std::string& answer) {
  nlohmann::json document = nlohmann::json::parse(answer, nullptr, false);
  if (document.is_object() && document.contains("id") && document["id"].is_string()) {
    return document["id"].get<std::string>();
  }
  std::string bare = answer;
  while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r' || bare.back() == ' ')) {
    bare.pop_back();
  }
  bool hex =
      !bare.empty() && bare.size() <= 64 && std::all_of(bare.begin(), bare.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
      });
  return hex ? bare : std::string();
}

}  // namespace

namespace internal {

HttpWorker::Options CrashTransferOptions() {
  HttpWorker::Options options;
  options.connect_timeout_ms = 30000;
  options.low_speed_limit = 1;
  options.low_speed_time = 60;
  options.protocols = "https";
  options.redirect_protocols = "https";
  return options;
}

MinidumpSettings MinidumpSettings::Defaults() {
  MinidumpSettings settings;
  settings.url = kSentryMinidumpUrl;
  settings.public_key = kSentryPublicKey;
  return settings;
}

std::string UploadMinidump(HttpWorker& worker, const std::string& file,
                           const MinidumpSettings& settings) {
  try {
    auto in = std::make_shared<std::ifstream>(FileSystemPath(file), std::ios::binary);
    if (!*in) {
      sentry().breadcrumb_writer(kCategory) << "Minidump upload failed: cannot open " << file;
      return std::string();
    }
    in->seekg(0, std::ios::end);
    const std::streamoff size = in->tellg();
    in->seekg(0, std::ios::beg);

    const std::string boundary = "------------------------" + NewUuidString();
    const nlohmann::json event = {{"release", kSetupVersion}, {"platform", "native"}};
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"sentry\"\r\n"
                             "Content-Type: application/json\r\n\r\n" +
                             event.dump() + "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; "
                             "filename=\"" +
                             SafeFileName(file) +
                             "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    if (size < 0 || !*in ||
        static_cast<long long>(size) >
            INT_MAX - static_cast<long long>(head.size() + tail.size())) {
      sentry().breadcrumb_writer(kCategory) << "Minidump upload failed: cannot measure " << file;
      return std::string();
    }
    const std::size_t total = head.size() + static_cast<std::size_t>(size) + tail.size();

    // The body: the head, the file, the tail, handed out in the pieces the
    // transfer asks for. A file that ends early is padded with zeros, so the
    // announced length holds.
    struct Body {
      std::string head, tail;
      std::shared_ptr<std::ifstream> in;
      std::size_t file_size = 0;
      std::size_t at = 0;
    };
    auto body = std::make_shared<Body>();
    body->head = head;
    body->tail = tail;
    body->in = in;
    body->file_size = static_cast<std::size_t>(size);
    auto read = [body](char* buffer, std::size_t capacity) -> std::size_t {
      std::size_t written = 0;
      while (written < capacity) {
        std::size_t at = body->at;
        std::size_t n = 0;
        if (at < body->head.size()) {
          n = std::min(capacity - written, body->head.size() - at);
          std::memcpy(buffer + written, body->head.data() + at, n);
        } else if (at < body->head.size() + body->file_size) {
          std::size_t left = body->head.size() + body->file_size - at;
          n = std::min(capacity - written, left);
          body->in->read(buffer + written, static_cast<std::streamsize>(n));
          std::size_t got =
              static_cast<std::size_t>(std::max<std::streamsize>(body->in->gcount(), 0));
          if (got < n) std::memset(buffer + written + got, 0, n - got);
        } else {
          std::size_t off = at - body->head.size() - body->file_size;
          if (off >= body->tail.size()) break;
          n = std::min(capacity - written, body->tail.size() - off);
          std::memcpy(buffer + written, body->tail.data() + off, n);
        }
        written += n;
        body->at += n;
      }
      return written;
    };

    const std::string url = settings.url + "?sentry_key=" + PercentEncode(settings.public_key);
    std::list<std::string> headers = {
        "Content-Type: multipart/form-data; boundary=" + boundary,
    };
    auto answer = std::make_shared<std::string>();
    HttpWorker::Status status = worker
                                    .upload(
                                        url, static_cast<int>(total), headers, read,
                                        [answer](const char* data, std::size_t length) {
                                          if (answer->size() < 64 * 1024)
                                            answer->append(data, length);
                                        },
                                        CrashTransferOptions())
                                    .get();
    std::string id = status.code == 0 && status.http_code >= 200 && status.http_code < 300
                         ? EventId(*answer)
                         : std::string();
    if (id.empty()) {
      auto line = sentry().breadcrumb_writer(kCategory);
      line << "Minidump upload failed: ";
      if (status.code != 0) {
        line << "code " << status.code << " " << status.message;
      } else {
        line << "HTTP " << status.http_code;
      }
      return std::string();
    }
    sentry().breadcrumb_writer(kCategory) << "Minidump uploaded (" << size << " bytes): " << id;
    return id;
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Minidump upload failed: " << e.what();
  } catch (...) {
    sentry().breadcrumb_writer(kCategory) << "Minidump upload failed";
  }
  return std::string();
}

}  // namespace internal

std::string UploadMinidump(HttpWorker& worker, const std::string& file) {
  return internal::UploadMinidump(worker, file, internal::MinidumpSettings::Defaults());
}

std::string UploadCrashDump(HttpWorker& worker, const std::string& file) {
  if (kServiceAccountKey[0] != '\0') return UploadToStorage(worker, file);
  std::string id = UploadMinidump(worker, file);
  return id.empty() ? std::string() : "minidump " + id;
}

}  // namespace lzelvo_setup
