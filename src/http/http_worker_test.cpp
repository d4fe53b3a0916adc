/*
 * Drives HttpWorker end to end against the local test services and, for answers those services do
 * not give (redirects, bodies without a declared length, a proxy), against CannedServer, a raw
 * socket server in this file. The fixture starts one LocalServices for the whole suite and clears
 * its faults and recorded requests before each test, so request counts cover only the current
 * test. Each test queues requests through get, post, upload or request and waits through Finish.
 * The checks cover the Status fields, the order and values of callbacks, and what the server
 * recorded. Faults are switched on per path with JSON strings passed to SetFault.
 */
#include "http/http_worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/local_services.h"

namespace lzelvo_setup {
namespace {

using test_support::LocalServices;
using test_support::LocalServicesOptions;
using Status = HttpWorker::Status;

// Upper bound for every wait in these tests, so that a hung request fails its test instead of
// blocking the whole suite.
constexpr auto kLongWait = std::chrono::seconds(30);

// Waits for a request's status, failing the test instead of hanging.
Status Finish(std::future<Status> future) {
  // On timeout the future is left unread. The returned code -1 is none of 0, 1 or 16, so the
  // caller's own checks fail too; the other flags keep their false defaults.
  if (future.wait_for(kLongWait) != std::future_status::ready) {
    ADD_FAILURE() << "request did not finish";
    return Status{-1, "timed out", 0};
  }
  // get() rethrows an exception stored by the task, so a throwing callback propagates out of the
  // test.
  return future.get();
}

// A minimal plain-HTTP server on 127.0.0.1 for what the local services do not
// serve (redirects, bodies without a declared length). Each connection gets
// the answer `respond` builds from the request line's path, then is closed.
class CannedServer {
 public:
  using Responder = std::function<std::string(const std::string& path)>;

  // The address is value-initialised, so sin_port is 0 and bind lets the kernel pick a free port;
  // getsockname then reads back the chosen one.
  explicit CannedServer(Responder respond) : respond_(std::move(respond)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The chain stops at its first failure. The socket is closed here because a throwing
    // constructor never runs the destructor.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(fd_);
      throw std::runtime_error("bind/listen");
    }
    // The port arrives in network byte order; url() needs it in host order.
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once respond_, fd_ and port_ are set, because Serve reads them.
    thread_ = std::thread([this] { Serve(); });
  }

  ~CannedServer() {
    // stop_ is set first. The shutdown and close of the listening socket make a blocked accept
    // fail, so Serve returns and join can finish.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  // url("") gives the bare base address, which the proxy test uses as the proxy setting.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Connections are served one after another on this single thread, one answer each.
  void Serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Reads only until the blank line that ends the headers; a request body is never read. A
      // peer that closes early or fails ends the read with what has arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // The path is the text between the first two spaces of the request line: "GET /301 HTTP/1.1"
      // gives "/301". A proxy request gives the absolute URL instead. A request line without two
      // spaces falls back to "/".
      std::string::size_type start = request.find(' ');
      std::string::size_type end = request.find(' ', start + 1);
      std::string path = start == std::string::npos || end == std::string::npos
                             ? "/"
                             : request.substr(start + 1, end - start - 1);
      std::string answer = respond_(path);
      size_t sent = 0;
      while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a write to a peer that already hung up (a client that aborted on
        // size) into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // The half-close ends the answer, which is what marks the end of a body without
      // Content-Length. The answer is then drained until the client closes, so that the close does
      // not meet unread data.
      shutdown(client, SHUT_WR);
      while (recv(client, buffer, sizeof(buffer), 0) > 0) {
      }
      close(client);
    }
  }

  Responder respond_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Empty body and Connection: close, matching the server's one answer per connection.
std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class HttpWorkerTest : public ::testing::Test {
 protected:
  // Created once and deleted in TearDownTestSuite; every test shares this instance through
  // services_.
  static void SetUpTestSuite() { services_ = new LocalServices(); }
  static void TearDownTestSuite() {
    delete services_;
    services_ = nullptr;
  }
  void SetUp() override {
    services_->ClearFaults();
    services_->ClearRequests();
  }

  static std::string Https(const std::string& path) { return services_->https_url() + path; }
  static std::string Http(const std::string& path) { return services_->http_url() + path; }

  // GET into a string.
  Status Get(HttpWorker& http, const std::string& url, std::string* body,
             const HttpWorker::Options& options = {}) {
    // No progress callback; the options default to no limits.
    return Finish(http.get(
        url, {}, [body](const char* data, size_t size) { body->append(data, size); }, nullptr,
        options));
  }

  static LocalServices* services_;
};

LocalServices* HttpWorkerTest::services_ = nullptr;

// Both empty URLs throw before anything is queued. The one request the services recorded is the
// valid GET, so neither failed call reached the network.
TEST_F(HttpWorkerTest, EmptyUrlThrowsAndQueuesNothing) {
  HttpWorker http;
  try {
    http.get("", {}, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Empty url");
  }
  EXPECT_THROW(http.request("", HttpWorker::Post, {}, "x", 0, nullptr, nullptr, nullptr),
               std::runtime_error);
  std::string body;
  EXPECT_EQ(Get(http, Https("/"), &body).http_code, 200);
  EXPECT_EQ(services_->Requests().size(), 1u);
}

TEST_F(HttpWorkerTest, DownloadsWithProgress) {
  // Byte i holds the low byte of i*7, so a chunk delivered out of order or twice changes the body.
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  services_->PutFile("files/data.bin", content);
  HttpWorker http;
  std::string body;
  std::vector<std::pair<unsigned, unsigned>> progress;
  Status status = Finish(http.get(
      Https("/files/data.bin"), {}, [&](const char* data, size_t size) { body.append(data, size); },
      [&](unsigned done, unsigned total) { progress.emplace_back(done, total); }));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(status.http_code, 200);
  EXPECT_EQ(body, content);
  ASSERT_FALSE(progress.empty());
  // done never decreases, and any nonzero total equals the full size; the last call reports the
  // whole 300000 of 300000.
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_LE(progress[i - 1].first, progress[i].first);
    if (progress[i].second != 0) {
      EXPECT_EQ(progress[i].second, content.size());
    }
  }
  EXPECT_EQ(progress.back(), std::make_pair(300000u, 300000u));
}

// Without Content-Length the body ends only when the server closes, so libcurl never learns the
// size and every total passed to on_progress stays 0.
TEST_F(HttpWorkerTest, ProgressWithoutADeclaredSizeReportsZeroTotal) {
  CannedServer undeclared([](const std::string&) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'z');
  });
  HttpWorker http;
  std::vector<std::pair<unsigned, unsigned>> progress;
  size_t received = 0;
  Status status = Finish(http.get(
      undeclared.url("/"), {}, [&](const char*, size_t size) { received += size; },
      [&](unsigned done, unsigned total) { progress.emplace_back(done, total); }));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.http_code, 200);
  EXPECT_EQ(received, 5000u);
  ASSERT_FALSE(progress.empty());
  for (const auto& p : progress) EXPECT_EQ(p.second, 0u);
  EXPECT_EQ(progress.back().first, 5000u);
}

// An HTTP error status is still a completed transfer: code 0 and an empty message, with the error
// body delivered to on_write as any other body.
TEST_F(HttpWorkerTest, ErrorStatusIsACompletedTransferWithItsBody) {
  HttpWorker http;
  std::string body;
  Status status = Get(http, Https("/no/such/file.json"), &body);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(status.http_code, 404);
  EXPECT_EQ(body, "Not Found\n");

  services_->SetFault(R"({"kind": "status", "status": 500, "body": "broken", "path": "/"})");
  body.clear();
  status = Get(http, Http("/"), &body);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.http_code, 500);
  EXPECT_EQ(body, "broken");
}

// The ".invalid" name is reserved and never resolves; the other two ports refuse connections while
// the network is down. All three map to code 16 (error::kConnection) with libcurl's text.
TEST_F(HttpWorkerTest, NoConnection) {
  services_->SetNetworkDown(true);
  const std::string urls[] = {
      "https://setup-test.invalid/",  // not resolvable
      Https("/"),                     // refused
      Http("/"),
  };
  HttpWorker http;
  for (const std::string& url : urls) {
    std::string body;
    Status status = Get(http, url, &body);
    EXPECT_EQ(status.code, 16) << url;
    EXPECT_FALSE(status.message.empty()) << url;
    EXPECT_EQ(status.http_code, 0) << url;
  }
  services_->SetNetworkDown(false);
}

// Sets an environment variable for one scope, restoring what was there.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
  // string literals. Nested scopes restore in reverse order, which brings back each earlier value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// One HttpWorker serves all three blocks. Perform asks GetProxyForUrl for each request, so each
// block's environment applies without a new worker. all_proxy is emptied so that only http_proxy
// and https_proxy choose the proxy.
TEST_F(HttpWorkerTest, RequestsGoThroughTheSystemProxy) {
  // A plain-HTTP proxy receives the absolute URL as the request target.
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  CannedServer proxy([&](const std::string& target) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(target);
    return std::string(
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia proxy");
  });
  ScopedEnv http_proxy("http_proxy", proxy.url(""));
  ScopedEnv all_proxy("all_proxy", "");
  HttpWorker http;
  {
    ScopedEnv no_proxy("no_proxy", "other.test");
    std::string body;
    Status status = Get(http, Http("/launcher/production"), &body);
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(body, "via proxy");
    std::lock_guard<std::mutex> lock(seen_mutex);
    // The canned proxy records the request target, which for a proxied plain-HTTP request is the
    // absolute URL.
    EXPECT_EQ(seen, std::vector<std::string>{Http("/launcher/production")});
  }
  {
    // The host is in no_proxy: straight to the service.
    ScopedEnv no_proxy("no_proxy", "127.0.0.0/8");
    std::string body;
    Status status = Get(http, Http("/launcher/production"), &body);
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_NE(body, "via proxy");
    // The count is 1 because the first block's request went to the canned proxy, not to the
    // services.
    EXPECT_EQ(services_->Requests().size(), 1u);
  }
  {
    // A proxy that refuses connections is no connection, as for a host.
    ScopedEnv no_proxy("no_proxy", "");
    ScopedEnv https_proxy("https_proxy", "http://127.0.0.1:1");
    std::string body;
    // A refused connection to the proxy ends as CURLE_COULDNT_CONNECT, which FromCurlError maps to
    // 16, as for a refused host.
    EXPECT_EQ(Get(http, Https("/"), &body).code, 16);
  }
}

TEST_F(HttpWorkerTest, TlsFailuresAreTransferFailures) {
  // A peer whose certificate our CA did not sign.
  std::string other_pki =
      (std::filesystem::temp_directory_path() / ("lz_http_other_pki_" + std::to_string(getpid())))
          .string();
  // The temporary folder name carries the process id, so concurrent test runs do not share it. A
  // nonzero exit from the script ends the test here.
  std::string command =
      "bash '" LZ_SOURCE_DIR "/scripts/local_pki.sh' '" + other_pki + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  LocalServicesOptions options;
  options.extra_args = {"--pki", other_pki};
  LocalServices stranger(options);

  // The second URL speaks TLS to the plain-HTTP port, so the handshake itself fails.
  const std::string urls[] = {
      stranger.https_url() + "/",
      // Not TLS at all on the other end.
      "https://127.0.0.1:" + std::to_string(services_->http_port()) + "/",
  };
  HttpWorker http;
  for (const std::string& url : urls) {
    std::string body;
    Status status = Get(http, url, &body);
    EXPECT_EQ(status.code, 1) << url;
    EXPECT_FALSE(status.message.empty()) << url;
    EXPECT_EQ(status.http_code, 0) << url;
    EXPECT_EQ(body, "") << url;
  }
  // The same server is fine over plain HTTP: the failure was the TLS peer.
  std::string body;
  EXPECT_EQ(Get(http, stranger.http_url() + "/", &body).http_code, 200);
  std::filesystem::remove_all(other_pki);
}

// "/301" redirects relatively to "/302" on the same canned server, which then redirects to the
// HTTPS services. The final status, including a 404, is what Status reports. The https-to-http
// case succeeds because no protocol list is set by default.
TEST_F(HttpWorkerTest, RedirectsAreFollowedToTheFinalStatus) {
  services_->PutFile("target.txt", "arrived");
  CannedServer redirects([](const std::string& path) {
    if (path == "/301") return Redirect(301, "/302");
    if (path == "/302") return Redirect(302, Https("/target.txt"));
    if (path == "/to-missing") return Redirect(302, Https("/missing.txt"));
    if (path == "/to-http") return Redirect(302, Http("/target.txt"));
    return std::string("HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n");
  });
  HttpWorker http;
  const struct {
    std::string path;
    long http_code;
    std::string body;
  } cases[] = {
      {"/301", 200, "arrived"},
      {"/302", 200, "arrived"},
      {"/to-missing", 404, "Not Found\n"},
      {"/to-http", 200, "arrived"},
  };
  for (const auto& c : cases) {
    std::string body;
    Status status = Get(http, redirects.url(c.path), &body);
    EXPECT_EQ(status.code, 0) << c.path;
    EXPECT_EQ(status.http_code, c.http_code) << c.path;
    EXPECT_EQ(body, c.body) << c.path;
  }
}

// A redirect loop ends after ten redirects instead of running until the
// headers overflow.
TEST_F(HttpWorkerTest, RedirectLoopsEndAtTheLimit) {
  // Atomic because the server thread increments it while the test thread reads it.
  std::atomic<int> hits{0};
  CannedServer loop([&](const std::string& path) {
    ++hits;
    return Redirect(302, path);
  });
  HttpWorker http;
  std::string body;
  Status status = Get(http, loop.url("/again"), &body);
  EXPECT_EQ(status.code, 1);
  EXPECT_FALSE(status.message.empty());
  EXPECT_FALSE(status.transient);
  // max_redirects defaults to 10, so the eleventh redirect fails with code 1. Its libcurl code is
  // not in Transient's list, so transient stays false.
  EXPECT_EQ(hits.load(), 11);  // the first answer and ten redirects
}

// protocols limits the first URL and redirect_protocols limits every redirect target; in both
// refused cases no body reaches on_write.
TEST_F(HttpWorkerTest, AllowedProtocols) {
  services_->PutFile("target.txt", "arrived");
  CannedServer redirects([](const std::string&) { return Redirect(302, Http("/target.txt")); });
  HttpWorker::Options https_only;
  https_only.protocols = "https";
  https_only.redirect_protocols = "https";
  HttpWorker http;
  std::string body;
  EXPECT_EQ(Get(http, Https("/target.txt"), &body, https_only).http_code, 200);
  EXPECT_EQ(body, "arrived");

  HttpWorker::Options redirect_https;
  redirect_https.redirect_protocols = "https";
  const struct {
    const char* name;
    std::string url;
    HttpWorker::Options options;
  } refused[] = {
      {"plain URL", Http("/target.txt"), https_only},
      {"redirect to plain", redirects.url("/"), redirect_https},
  };
  for (const auto& c : refused) {
    body.clear();
    Status status = Get(http, c.url, &body, c.options);
    EXPECT_EQ(status.code, 1) << c.name;
    EXPECT_FALSE(status.message.empty()) << c.name;
    EXPECT_EQ(body, "") << c.name;
  }
}

// The body is sent verbatim as POST fields ("%20" is not re-encoded). The recorded header names
// are looked up in lower case.
TEST_F(HttpWorkerTest, PostSendsBodyAndHeaders) {
  HttpWorker http;
  std::string answer;
  Status status =
      Finish(http.post(Https("/events"), "a=1&b=%20",
                       {"Content-Type: application/x-www-form-urlencoded", "X-Test: yes"},
                       [&](const char* data, size_t size) { answer.append(data, size); }));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.http_code, 200);
  EXPECT_EQ(answer, "OK");
  auto requests = services_->Requests("/events");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "a=1&b=%20");
  EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].headers["x-test"], "yes");
}

// 70000 bytes need more than one on_read call, hence reads > 1.
TEST_F(HttpWorkerTest, UploadStreamsItsBodyAsPost) {
  const std::string payload(70000, 'u');
  HttpWorker http;
  size_t offset = 0;
  int reads = 0;
  Status status = Finish(http.upload(
      Https("/events"), static_cast<int>(payload.size()),
      {"Content-Type: application/octet-stream"},
      [&](char* buffer, size_t capacity) {
        ++reads;
        size_t n = std::min(capacity, payload.size() - offset);
        payload.copy(buffer, n, offset);
        offset += n;
        return n;
      },
      nullptr));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.http_code, 200);
  EXPECT_GT(reads, 1);

  // A zero upload size makes Perform skip the streamed-body set-up entirely, so on_read is never
  // called and the request goes out as a POST with an empty body.
  int empty_reads = 0;
  status = Finish(http.upload(
      Https("/events"), 0, {},
      [&](char*, size_t) {
        ++empty_reads;
        return size_t{0};
      },
      nullptr));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(empty_reads, 0);

  auto requests = services_->Requests("/events");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, payload);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "");
}

// Each request stalls 0.3 s. The destructor at the end of the scope sleeps until the worker's
// pending count is 0, so every future is already ready when checked with a zero wait.
TEST_F(HttpWorkerTest, DestructorWaitsForQueuedRequests) {
  services_->PutFile("small.txt", "small");
  services_->SetFault(
      R"({"kind": "stall", "seconds": 0.3, "then": "continue", "path": "/small.txt"})");
  std::vector<std::future<Status>> futures;
  std::atomic<int> bodies{0};
  {
    HttpWorker http;
    for (int i = 0; i < 3; ++i) {
      futures.push_back(http.get(
          Https("/small.txt"), {}, [&](const char*, size_t) { ++bodies; }, nullptr));
    }
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Status status = f.get();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.http_code, 200);
  }
  EXPECT_EQ(bodies, 3);
  EXPECT_EQ(services_->Requests("/small.txt").size(), 3u);
}

TEST_F(HttpWorkerTest, CancelEndsARunningDownload) {
  services_->PutFile("big.bin", std::string(1 << 20, 'b'));
  const char* faults[] = {
      R"({"kind": "slow", "bytes_per_second": 20000, "path": "/big.bin"})",
      R"({"kind": "stall", "path": "/big.bin"})",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    services_->ClearFaults();
    services_->SetFault(fault);
    HttpWorker http;
    std::promise<void> started;
    std::atomic<bool> signalled{false};
    // exchange makes only the first caller fulfil the promise; a second set_value would throw.
    auto notify = [&] {
      if (!signalled.exchange(true)) started.set_value();
    };
    auto future = http.get(
        Https("/big.bin"), {}, [&](const char*, size_t) { notify(); },
        [&](unsigned, unsigned total) {
          // With the stall fault no body bytes arrive, so a known total in the progress callback
          // is what shows that the response has begun.
          if (total != 0) notify();  // the response has begun
        });
    ASSERT_EQ(started.get_future().wait_for(kLongWait), std::future_status::ready);
    // ProgressAdapter sees the flag at its next call and returns 1; FromCurlError turns
    // CURLE_ABORTED_BY_CALLBACK into code 0, no message, http_code 0 and cancelled.
    http.cancelled = true;
    Status status = Finish(std::move(future));
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(status.http_code, 0);
    EXPECT_TRUE(status.cancelled);
  }
  services_->ClearFaults();
}

// The flag is set before queueing, so ReadAdapter returns 0 before it would call on_read, and the
// callback never runs.
TEST_F(HttpWorkerTest, CancelledUploadEndsItsBodyWithoutReading) {
  HttpWorker http;
  http.cancelled = true;
  int reads = 0;
  Status status = Finish(http.upload(
      Https("/events"), 1000, {},
      [&](char*, size_t) {
        ++reads;
        return size_t{0};
      },
      nullptr));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(reads, 0);
}

// WriteAdapter stores the exception and returns 0. Perform rethrows it, and the packaged_task
// stores it in the future. The worker thread itself survives, as the next request shows.
TEST_F(HttpWorkerTest, CallbackExceptionReachesTheCaller) {
  HttpWorker http;
  auto future = http.get(
      Https("/"), {}, [](const char*, size_t) { throw std::logic_error("disk full"); }, nullptr);
  try {
    future.get();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  // The worker goes on with the next request.
  std::string body;
  EXPECT_EQ(Get(http, Https("/"), &body).http_code, 200);
}

// A body callback ends the transfer by its answer, without an exception;
// a cut answer is a failure another attempt may not meet.
TEST_F(HttpWorkerTest, BodyCallbackCanEndTheTransfer) {
  // Returning false sets stopped and returns 0 to libcurl. That failure is not in Transient's
  // list, so the status is code 1, stopped and not transient.
  services_->PutFile("big.bin", std::string(1 << 20, 'b'));
  HttpWorker http;
  HttpWorker::Options options;
  std::size_t received = 0;
  options.on_body = [&](const char*, size_t size) {
    received += size;
    return false;
  };
  Status status = Finish(http.get(Https("/big.bin"), {}, nullptr, nullptr, options));
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(status.stopped);
  EXPECT_FALSE(status.transient);
  EXPECT_FALSE(status.cancelled);
  EXPECT_GT(received, 0u);

  // A connection dropped after 1000 bytes leaves the answer cut short, which Transient counts as
  // worth another attempt.
  services_->SetFault(R"({"kind": "drop", "after_bytes": 1000, "path": "/big.bin"})");
  std::string body;
  status = Get(http, Https("/big.bin"), &body);
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(status.transient) << status.message;
  EXPECT_FALSE(status.stopped);
}

// With limit 9, the declared Content-Length of 10 trips CURLOPT_MAXFILESIZE_LARGE before any body
// arrives. The undeclared body trips WriteAdapter once 0 + 10 > 9. A limit of 10 passes either
// way.
TEST_F(HttpWorkerTest, MaximumBodySize) {
  services_->PutFile("ten.txt", "0123456789");
  CannedServer undeclared([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789");
  });
  HttpWorker http;
  const struct {
    std::string url;
    std::uint64_t limit;
    int code;
  } cases[] = {
      {Https("/ten.txt"), 10, 0},
      {Https("/ten.txt"), 9, 1},  // declared larger
      {undeclared.url("/"), 10, 0},
      {undeclared.url("/"), 9, 1},  // grows larger while arriving
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " limit " + std::to_string(c.limit));
    HttpWorker::Options options;
    options.max_body_size = c.limit;
    std::string body;
    Status status = Get(http, c.url, &body, options);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.too_large, c.code != 0);
    EXPECT_LE(body.size(), c.limit);
    if (c.code == 0) {
      EXPECT_EQ(body, "0123456789");
    } else {
      EXPECT_NE(status.message.find("larger than " + std::to_string(c.limit) + " bytes"),
                std::string::npos)
          << status.message;
    }
  }
}

// From offset 4 of "0123456789" the request carries "bytes=4-", and the answer is 206 with
// "456789" and Content-Range 4-9/10. The header lines start with the status line and end with the
// empty line.
TEST_F(HttpWorkerTest, ResumeFromAnOffsetWithHeaders) {
  services_->PutFile("ten.txt", "0123456789");
  HttpWorker http;
  HttpWorker::Options options;
  options.resume_from = 4;
  std::vector<std::string> lines;
  options.on_header = [&](const std::string& line) { lines.push_back(line); };
  std::string body;
  Status status = Get(http, Https("/ten.txt"), &body, options);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.http_code, 206);
  EXPECT_EQ(body, "456789");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("HTTP/1", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back(), "");
  bool range = false, etag = false;
  for (const std::string& line : lines) {
    if (line == "Content-Range: bytes 4-9/10") range = true;
    if (line.rfind("ETag: ", 0) == 0) etag = true;
  }
  EXPECT_TRUE(range);
  EXPECT_TRUE(etag);
  auto requests = services_->Requests("/ten.txt");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["range"], "bytes=4-");

  // A server that sends the whole body instead cannot be resumed.
  services_->SetFault(R"({"kind": "ignore_range", "path": "/ten.txt"})");
  body.clear();
  status = Get(http, Https("/ten.txt"), &body, options);
  EXPECT_EQ(status.code, 1);
  EXPECT_FALSE(status.message.empty());
}

TEST_F(HttpWorkerTest, StalledTransferFailsWithStallDetection) {
  services_->PutFile("big.bin", std::string(1 << 20, 'b'));
  services_->SetFault(R"({"kind": "stall", "path": "/big.bin"})");
  HttpWorker http;
  HttpWorker::Options options;
  // Fewer than 1 byte per second for 1 second: the stalled response fails with code 1 after about
  // a second instead of waiting forever.
  options.low_speed_limit = 1;
  options.low_speed_time = 1;
  std::string body;
  Status status = Get(http, Https("/big.bin"), &body, options);
  EXPECT_EQ(status.code, 1);
  EXPECT_FALSE(status.message.empty());
  services_->ClearFaults();
}

}  // namespace
}  // namespace lzelvo_setup
