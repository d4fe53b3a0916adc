// The program's only HTTP client. An HttpWorker owns one background thread
// (base/worker.h); every request becomes a task on it and runs to completion
// there, one request at a time, with a fresh libcurl handle (no connection is
// reused). The caller gets a future of the Status at once.
//
// TLS peers are always verified, against kCaBundle when the build has one and
// the system's store otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <string>

#include "base/cancel_token.h"
#include "base/worker.h"

namespace lzelvo_setup {

class HttpWorker {
 public:
  enum Method : int {
    Get = 0,
    Post = 1,  // any other value is sent as GET
  };

  // The outcome of one request.
  struct Status {
    // 0: the transfer completed (whatever the HTTP status) or was cancelled;
    // 1 (error::kDownload): the transfer failed;
    // 16 (error::kConnection): no connection (host or proxy not resolved,
    // connection refused or unreachable).
    int code = 0;
    // libcurl's error text for a failed transfer; empty when `code` is 0.
    std::string message;
    // HTTP status of the final response after redirects; 0 when the transfer
    // failed or was cancelled.
    long http_code = 0;
    // The failure is of the kind a new attempt may not meet: the connection
    // was refused, reset, broke off or timed out, or the answer was cut
    // short. False for lasting ones (a certificate, a protocol or redirect
    // refused, a malformed address, a body too large) and when `code` is 0.
    bool transient = false;
    // The body passed Options::max_body_size (`code` is 1).
    bool too_large = false;
    // The transfer was ended by the worker's `cancelled` flag (`code` is 0
    // then, and nothing about the answer can be trusted).
    bool cancelled = false;
    // The transfer was ended by Options::on_body returning false (`code` is 1).
    bool stopped = false;
  };

  // Receives the response body in chunks (of every response that has one,
  // including the final response of an error status).
  using WriteCallback = std::function<void(const char* data, std::size_t size)>;
  // (bytes received, bytes expected); expected is 0 while unknown. Values
  // are truncated to 32 bits.
  using ProgressCallback = std::function<void(unsigned done, unsigned total)>;
  // Fills `buffer` with up to `capacity` bytes of a streamed body and
  // returns how many it wrote; 0 ends the body.
  using ReadCallback = std::function<std::size_t(char* buffer, std::size_t capacity)>;
  // One response header line without its line break: the status line
  // ("HTTP/1.1 206 Partial Content"), each "Name: value" line, and an empty
  // line after the headers. With redirects the lines of every response in
  // the chain arrive in order, each block starting with its status line.
  using HeaderCallback = std::function<void(const std::string& line)>;
  // Receives the response body like WriteCallback and says whether the
  // transfer is to go on: false ends it (Status::stopped). The way for a
  // caller to refuse a body without throwing through libcurl.
  using BodyCallback = std::function<bool(const char* data, std::size_t size)>;

  // Extra per-request settings. The defaults change nothing: a request
  // without Options behaves exactly like one with default Options.
  struct Options {
    // Longest time to establish the connection (including TLS), in
    // milliseconds; 0 = no limit. Exceeding it fails with code 1.
    long connect_timeout_ms = 0;
    // Stall detection: the transfer fails with code 1 when it moves fewer
    // than `low_speed_limit` bytes per second for `low_speed_time` seconds.
    // Off when either is 0.
    long low_speed_limit = 0;
    long low_speed_time = 0;
    // Protocols allowed for the initial URL and after a redirect, in
    // libcurl's list form ("https", "http,https"); empty = libcurl's default.
    // A URL or redirect outside the list fails with code 1.
    std::string protocols;
    std::string redirect_protocols;
    // Largest response body accepted, in bytes, counted over all bodies
    // delivered to on_write; 0 = no limit. A body that declares or reaches a
    // larger size ends the transfer with code 1 and a message that says so;
    // on_write has then received at most this many bytes.
    std::uint64_t max_body_size = 0;
    // Asks for the body from this byte offset on (a Range request); 0 = the
    // whole body. A server that answers 200 with the whole body instead of a
    // range fails the transfer with code 1 (libcurl's "cannot resume").
    std::int64_t resume_from = 0;
    // Receives each response header line; may be empty.
    HeaderCallback on_header;
    // When set, receives the body instead of the request's on_write.
    BodyCallback on_body;
    // Most redirects followed; one more fails the transfer with code 1
    // (libcurl's "Number of redirects hit maximum amount"). -1 = no limit.
    long max_redirects = 10;
  };

  // The copy of one request's parameters that its queued task owns.
  struct Request {
    std::string url;
    int method = Get;
    WriteCallback on_write;
    ProgressCallback on_progress;
    // Complete header lines, such as "Content-Type: application/json".
    std::list<std::string> headers;
    // Form body sent as POST fields; empty = none.
    std::string body;
    // Length of a body streamed through on_read; 0 = no streamed body.
    int upload_size = 0;
    ReadCallback on_read;
    // The worker that runs the request; its `cancelled` flag is read during
    // the transfer.
    HttpWorker* owner = nullptr;
    Options options;
  };

  // Starts the worker thread; libcurl's process-wide set-up is done once,
  // before the first HttpWorker exists, and undone at process exit.
  HttpWorker();

  // Waits until every queued and running request has finished (their
  // futures are ready), then stops the thread. Must not run on the worker's
  // own thread (inside a callback): that throws std::system_error.
  ~HttpWorker() noexcept(false);

  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // Queues one request and returns the future of its Status. Callable from
  // any thread; requests queued by one thread run in that order. Callbacks
  // run on the worker thread. An exception thrown by a callback ends the
  // transfer and is rethrown by the future's get(). Throws
  // std::runtime_error("Empty url") for an empty `url` and queues nothing.
  //
  // The transfer: a custom request method "POST" for Post and "GET"
  // otherwise; `body`, when not empty, as POST fields; a streamed body of
  // `upload_size` bytes through `on_read` when both are set (a zero size
  // never calls on_read); redirects followed up to Options::max_redirects
  // (10 unless the caller says otherwise); no timeouts.
  // on_progress is called only when set.
  //
  // Cancellation: while `cancelled` is set, a running transfer is ended (at
  // the latest about a second later) with code 0, an empty message,
  // http_code 0 and Status::cancelled set, and a streamed body ends at its
  // next read.
  std::future<Status> request(const std::string& url, int method,
                              const std::list<std::string>& headers, const std::string& body,
                              int upload_size, WriteCallback on_write, ProgressCallback on_progress,
                              ReadCallback on_read);
  std::future<Status> request(const std::string& url, int method,
                              const std::list<std::string>& headers, const std::string& body,
                              int upload_size, WriteCallback on_write, ProgressCallback on_progress,
                              ReadCallback on_read, const Options& options);

  // request(url, Get, headers, "", 0, on_write, on_progress, none).
  std::future<Status> get(const std::string& url, const std::list<std::string>& headers,
                          WriteCallback on_write, ProgressCallback on_progress);
  std::future<Status> get(const std::string& url, const std::list<std::string>& headers,
                          WriteCallback on_write, ProgressCallback on_progress,
                          const Options& options);
  // request(url, Post, headers, body, 0, on_write, none, none).
  std::future<Status> post(const std::string& url, const std::string& body,
                           const std::list<std::string>& headers, WriteCallback on_write);
  std::future<Status> post(const std::string& url, const std::string& body,
                           const std::list<std::string>& headers, WriteCallback on_write,
                           const Options& options);
  // request(url, Post, headers, "", upload_size, on_write, none, on_read).
  std::future<Status> upload(const std::string& url, int upload_size,
                             const std::list<std::string>& headers, ReadCallback on_read,
                             WriteCallback on_write);
  std::future<Status> upload(const std::string& url, int upload_size,
                             const std::list<std::string>& headers, ReadCallback on_read,
                             WriteCallback on_write, const Options& options);

  // Set to stop the transfers of this worker, cleared by the downloader
  // before each download. Read on the worker thread.
  std::atomic<bool> cancelled{false};

  // While `token` is set (not null), its cancel ends this worker's transfers
  // as `cancelled` does, and nothing here or in the downloader ever clears
  // it. The install sequence sets its attempt's token for the attempt's
  // duration and sets null afterwards; the token must outlive that.
  void WatchCancelToken(const CancelToken* token) { token_.store(token); }
  // `cancelled`, or the watched token cancelled. Any thread.
  bool CancelRequested() const {
    const CancelToken* token = token_.load();
    return cancelled.load() || (token != nullptr && token->IsCancelled());
  }

 private:
  std::atomic<const CancelToken*> token_{nullptr};
  Worker worker_;
};

}  // namespace lzelvo_setup
