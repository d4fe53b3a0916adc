// A plain libcurl transfer for tests that check the local services
// themselves, apart from the program's own HTTP client.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace lzelvo_setup {
namespace test_support {

struct Fetched {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
};

// GET of `url` (POST of `post` when not empty) with `header_lines`, trusting
// the CA file `ca` (the system's store when empty), 20 s at most.
inline Fetched Fetch(const std::string& url, const std::string& ca, const std::string& post = "",
                     const std::vector<std::string>& header_lines = {}) {
  Fetched out;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const std::string& h : header_lines) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!post.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
  }
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  out.rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  if (headers != nullptr) curl_slist_free_all(headers);
  return out;
}

}  // namespace test_support
}  // namespace lzelvo_setup
