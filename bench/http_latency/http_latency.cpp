// Latency of small sequential GETs: HttpWorker (one request at a time through
// its worker thread, a new connection each) against the same loop written
// directly on libcurl (a new easy handle each), in one run, against a local
// server. Prints both times and the ratio HttpWorker / libcurl.
//
//   http_latency URL [COUNT]
//
// URL is a small file on the local services; run.sh starts them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "base/build_constants.h"
#include "http/http_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t CountBytes(char*, size_t size, size_t nmemb, void* user) {
  *static_cast<size_t*>(user) += size * nmemb;
  return size * nmemb;
}

// One GET with the plain libcurl code a careful caller would write: a new
// easy handle, the same CA bundle, redirects followed. Returns seconds.
double PlainCurlOnce(const std::string& url, size_t* bytes) {
  auto start = Clock::now();
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CountBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(bytes));
  if (lzelvo_setup::kCaBundle[0] != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAINFO, lzelvo_setup::kCaBundle);
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != CURLE_OK || status != 200) {
    std::fprintf(stderr, "libcurl: %s, status %ld\n", curl_easy_strerror(rc), status);
    std::exit(1);
  }
  return seconds;
}

// One GET through HttpWorker, waited for by the caller. Returns seconds.
double WorkerOnce(lzelvo_setup::HttpWorker& http, const std::string& url, size_t* bytes) {
  auto start = Clock::now();
  auto status = http.get(
                        url, {}, [bytes](const char*, size_t size) { *bytes += size; }, nullptr)
                    .get();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status.code != 0 || status.http_code != 200) {
    std::fprintf(stderr, "HttpWorker: code %d %s, status %ld\n", status.code,
                 status.message.c_str(), status.http_code);
    std::exit(1);
  }
  return seconds;
}

struct Summary {
  double total = 0;
  double median = 0;
  double p90 = 0;
};

Summary Summarise(std::vector<double> values) {
  Summary s;
  for (double v : values) s.total += v;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.p90 = values[values.size() * 9 / 10];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [COUNT]\n", argv[0]);
    return 2;
  }
  std::string url = argv[1];
  int count = argc > 2 ? std::atoi(argv[2]) : 500;
  if (count < 1) return 2;

  lzelvo_setup::HttpWorker http;  // also does libcurl's global set-up
  size_t worker_bytes = 0, curl_bytes = 0;
  for (int i = 0; i < 10; ++i) {  // warm-up of both paths
    WorkerOnce(http, url, &worker_bytes);
    PlainCurlOnce(url, &curl_bytes);
  }

  // The two sides alternate request by request, each going first every other
  // time, so the load of a shared machine falls on both alike.
  std::vector<double> worker_times, curl_times;
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      worker_times.push_back(WorkerOnce(http, url, &worker_bytes));
      curl_times.push_back(PlainCurlOnce(url, &curl_bytes));
    } else {
      curl_times.push_back(PlainCurlOnce(url, &curl_bytes));
      worker_times.push_back(WorkerOnce(http, url, &worker_bytes));
    }
  }
  Summary worker = Summarise(worker_times);
  Summary curl = Summarise(curl_times);
  std::printf("%s: %d sequential GETs each, alternating\n", url.c_str(), count);
  std::printf("             total      median/request  p90/request\n");
  std::printf("HttpWorker   %7.3f s  %8.3f ms     %8.3f ms\n", worker.total, worker.median * 1000,
              worker.p90 * 1000);
  std::printf("libcurl      %7.3f s  %8.3f ms     %8.3f ms\n", curl.total, curl.median * 1000,
              curl.p90 * 1000);
  std::printf("ratio HttpWorker / libcurl: median %.3f, total %.3f (goal <= 1.10)\n",
              worker.median / curl.median, worker.total / curl.total);
  return 0;
}
