#include "http/http_worker.h"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/proxy.h"

namespace lzelvo_setup {
namespace {

// libcurl's process-wide state: set up before the first transfer of any
// worker, released at exit after the last worker that existed at set-up time
// has gone.
class CurlGlobal {
 public:
  CurlGlobal() {
    CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  }
  ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurlGlobal() { static CurlGlobal global; }

// What the callback adapters share during one transfer.
struct Transfer {
  const HttpWorker::Request* request = nullptr;
  // First exception thrown by a callback; rethrown after the transfer.
  std::exception_ptr error;
  std::uint64_t body_bytes = 0;
  bool body_too_large = false;
  bool stopped = false;  // Options::on_body asked to end the transfer
};

bool Cancelled(const Transfer* t) {
  return t->request->owner && t->request->owner->CancelRequested();
}

std::size_t WriteAdapter(char* data, std::size_t size, std::size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * nmemb;
  std::uint64_t limit = t->request->options.max_body_size;
  if (limit != 0 && t->body_bytes + n > limit) {
    t->body_too_large = true;
    return 0;  // anything but n ends the transfer
  }
  t->body_bytes += n;
  if (t->request->options.on_body) {
    try {
      if (t->request->options.on_body(data, n)) return n;
      t->stopped = true;
    } catch (...) {
      t->error = std::current_exception();
    }
    return 0;
  }
  if (t->request->on_write) {
    try {
      t->request->on_write(data, n);
    } catch (...) {
      t->error = std::current_exception();
      return 0;
    }
  }
  return n;
}

std::size_t ReadAdapter(char* buffer, std::size_t size, std::size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (Cancelled(t)) return 0;
  try {
    return t->request->on_read(buffer, size * nmemb);
  } catch (...) {
    t->error = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

int ProgressAdapter(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (Cancelled(t)) return 1;  // ends the transfer with "aborted by callback"
  if (t->request->on_progress) {
    try {
      // Truncation to 32 bits: totals of 4 GiB and more are not supported.
      t->request->on_progress(static_cast<unsigned>(static_cast<std::uint32_t>(dlnow)),
                              static_cast<unsigned>(static_cast<std::uint32_t>(dltotal)));
    } catch (...) {
      t->error = std::current_exception();
      return 1;
    }
  }
  return 0;
}

std::size_t HeaderAdapter(char* data, std::size_t size, std::size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * nmemb;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  try {
    t->request->options.on_header(line);
  } catch (...) {
    t->error = std::current_exception();
    return 0;
  }
  return n;
}

// Sets one option; a failure (an option this libcurl lacks, no memory) is
// raised like a transfer error.
template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) throw curlpp::LibcurlRuntimeError(curl_easy_strerror(rc), rc);
}

HttpWorker::Status Failure(int code, std::string message) {
  HttpWorker::Status status;
  status.code = code;
  status.message = std::move(message);
  return status;
}

// Failures a new attempt may not meet (curl's own retry takes timeouts and
// refused connections; a reset or a cut answer is of the same kind).
bool Transient(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:  // also a reset during the handshake
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

HttpWorker::Status FromCurlError(const Transfer& t, CURLcode rc, const std::string& text) {
  std::string message = text.empty() ? curl_easy_strerror(rc) : text;
  HttpWorker::Status status;
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    // Only the cancel flag aborts from the progress callback; the flag may
    // already be cleared again by the time the transfer has ended.
    status.cancelled = true;
    return status;
  }
  if (t.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    status =
        Failure(error::kDownload, "Response body larger than " +
                                      std::to_string(t.request->options.max_body_size) + " bytes");
    status.too_large = true;
    return status;
  }
  if (t.stopped) {
    status = Failure(error::kDownload, "Transfer ended by the receiver");
    status.stopped = true;
  } else {
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
        status = Failure(error::kConnection, message);
        break;
      default:
        status = Failure(error::kDownload, message);
        break;
    }
  }
  status.transient = Transient(rc);
  return status;
}

HttpWorker::Status Perform(const HttpWorker::Request& request) {
  curlpp::Easy easy;
  CURL* curl = easy.getHandle();
  Transfer transfer;
  transfer.request = &request;

  // Owns the header list; curl_slist_append keeps the head once it exists.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  for (const std::string& line : request.headers) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) throw std::bad_alloc();
    if (!headers) headers.reset(head);
  }
  curl_slist* header_list = headers.get();

  if (header_list) Set(curl, CURLOPT_HTTPHEADER, header_list);
  if (!request.body.empty()) {
    Set(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    Set(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (request.upload_size != 0 && request.on_read) {
    Set(curl, CURLOPT_INFILESIZE, static_cast<long>(request.upload_size));
    Set(curl, CURLOPT_UPLOAD, 1L);
    Set(curl, CURLOPT_READFUNCTION, &ReadAdapter);
    Set(curl, CURLOPT_READDATA, static_cast<void*>(&transfer));
  }
  Set(curl, CURLOPT_URL, request.url.c_str());
  // The user's proxy for this URL, or "" for a direct connection (libcurl
  // then reads no proxy variables of its own). Redirects keep this choice;
  // libcurl still applies no_proxy to their hosts.
  const std::string proxy = GetProxyForUrl(request.url);
  Set(curl, CURLOPT_PROXY, proxy.c_str());
  Set(curl, CURLOPT_CUSTOMREQUEST, request.method == HttpWorker::Post ? "POST" : "GET");
  Set(curl, CURLOPT_FOLLOWLOCATION, 1L);
  Set(curl, CURLOPT_MAXREDIRS, request.options.max_redirects);
  // Always on, so that a cancel ends a running transfer; on_progress itself
  // is called only when set.
  Set(curl, CURLOPT_NOPROGRESS, 0L);
  Set(curl, CURLOPT_XFERINFOFUNCTION, &ProgressAdapter);
  Set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  Set(curl, CURLOPT_WRITEFUNCTION, &WriteAdapter);
  Set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  // A CA bundle named by the build wins; otherwise the system's own store
  // (Schannel on Windows uses it anyway; on Linux the option is ignored and
  // the system bundle applies).
  long ssl_options = 0;
  if (kCaBundle[0] != '\0') {
    Set(curl, CURLOPT_CAINFO, kCaBundle);
  } else {
    ssl_options |= CURLSSLOPT_NATIVE_CA;
  }
  if (kTlsNoRevoke) ssl_options |= CURLSSLOPT_NO_REVOKE;
  if (ssl_options != 0) Set(curl, CURLOPT_SSL_OPTIONS, ssl_options);

  const HttpWorker::Options& options = request.options;
  if (options.connect_timeout_ms > 0) {
    Set(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  }
  if (options.low_speed_limit > 0 && options.low_speed_time > 0) {
    Set(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
    Set(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time);
  }
  if (!options.protocols.empty()) Set(curl, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  if (!options.redirect_protocols.empty()) {
    Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.redirect_protocols.c_str());
  }
  if (options.max_body_size != 0) {
    Set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_size));
  }
  if (options.resume_from > 0) {
    Set(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(options.resume_from));
  }
  if (options.on_header) {
    Set(curl, CURLOPT_HEADERFUNCTION, &HeaderAdapter);
    Set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  }

  try {
    easy.perform();
  } catch (const curlpp::LibcurlRuntimeError& e) {
    if (transfer.error) std::rethrow_exception(transfer.error);
    return FromCurlError(transfer, e.whatCode(), e.what());
  } catch (const curlpp::LibcurlLogicError& e) {
    if (transfer.error) std::rethrow_exception(transfer.error);
    return FromCurlError(transfer, e.whatCode(), e.what());
  }
  if (transfer.error) std::rethrow_exception(transfer.error);

  HttpWorker::Status status;
  long http_code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_code);
  status.http_code = http_code;
  return status;
}

}  // namespace

HttpWorker::HttpWorker() { EnsureCurlGlobal(); }

HttpWorker::~HttpWorker() noexcept(false) {
  // Inside one of its own requests the count can never reach 0; the
  // Worker's destructor then reports the misuse.
  if (worker_.IsCurrentThread()) return;
  while (worker_.Pending() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::future<HttpWorker::Status> HttpWorker::request(const std::string& url, int method,
                                                    const std::list<std::string>& headers,
                                                    const std::string& body, int upload_size,
                                                    WriteCallback on_write,
                                                    ProgressCallback on_progress,
                                                    ReadCallback on_read) {
  return request(url, method, headers, body, upload_size, std::move(on_write),
                 std::move(on_progress), std::move(on_read), Options());
}

std::future<HttpWorker::Status> HttpWorker::request(const std::string& url, int method,
                                                    const std::list<std::string>& headers,
                                                    const std::string& body, int upload_size,
                                                    WriteCallback on_write,
                                                    ProgressCallback on_progress,
                                                    ReadCallback on_read, const Options& options) {
  if (url.empty()) throw std::runtime_error("Empty url");
  auto request = std::make_shared<Request>();
  request->url = url;
  request->method = method;
  request->on_write = std::move(on_write);
  request->on_progress = std::move(on_progress);
  request->headers = headers;
  request->body = body;
  request->upload_size = upload_size;
  request->on_read = std::move(on_read);
  request->owner = this;
  request->options = options;

  auto task =
      std::make_shared<std::packaged_task<Status()>>([request] { return Perform(*request); });
  std::future<Status> status = task->get_future();
  // A task that cannot be queued is destroyed unrun: its future then
  // reports std::future_error (broken_promise) to the caller.
  worker_.Post([task] { (*task)(); });
  return status;
}

std::future<HttpWorker::Status> HttpWorker::get(const std::string& url,
                                                const std::list<std::string>& headers,
                                                WriteCallback on_write,
                                                ProgressCallback on_progress) {
  return get(url, headers, std::move(on_write), std::move(on_progress), Options());
}

std::future<HttpWorker::Status> HttpWorker::get(const std::string& url,
                                                const std::list<std::string>& headers,
                                                WriteCallback on_write,
                                                ProgressCallback on_progress,
                                                const Options& options) {
  return request(url, Get, headers, "", 0, std::move(on_write), std::move(on_progress), nullptr,
                 options);
}

std::future<HttpWorker::Status> HttpWorker::post(const std::string& url, const std::string& body,
                                                 const std::list<std::string>& headers,
                                                 WriteCallback on_write) {
  return post(url, body, headers, std::move(on_write), Options());
}

std::future<HttpWorker::Status> HttpWorker::post(const std::string& url, const std::string& body,
                                                 const std::list<std::string>& headers,
                                                 WriteCallback on_write, const Options& options) {
  return request(url, Post, headers, body, 0, std::move(on_write), nullptr, nullptr, options);
}

std::future<HttpWorker::Status> HttpWorker::upload(const std::string& url, int upload_size,
                                                   const std::list<std::string>& headers,
                                                   ReadCallback on_read, WriteCallback on_write) {
  return upload(url, upload_size, headers, std::move(on_read), std::move(on_write), Options());
}

std::future<HttpWorker::Status> HttpWorker::upload(const std::string& url, int upload_size,
                                                   const std::list<std::string>& headers,
                                                   ReadCallback on_read, WriteCallback on_write,
                                                   const Options& options) {
  return request(url, Post, headers, "", upload_size, std::move(on_write), nullptr,
                 std::move(on_read), options);
}

}  // namespace lzelvo_setup
