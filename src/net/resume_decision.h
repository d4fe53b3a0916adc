// What an answer to a resumed request means: the response headers that
// matter for it, the Content-Range they carry, and the decision whether the
// body continues the bytes on disk.
#pragma once

#include <cstdint>
#include <string>

namespace lzelvo_setup {

// The headers of the response being received, fed line by line; a status
// line starts a new response (a redirect or an interim answer before it).
struct ResponseHeaders {
  long status = 0;
  std::string content_range;
  std::string etag;
  std::string last_modified;
  bool complete = false;  // the empty line after the headers was seen

  void OnLine(const std::string& line);

  // A response that is not the last of the chain: an interim answer or a
  // redirect that libcurl follows.
  bool Interim() const { return status < 200 || (status >= 300 && status < 400); }

  // The value for If-Range: a strong ETag, else Last-Modified, else "".
  std::string Validator() const;
};

// A parsed "Content-Range: bytes first-last/total" value; total is -1 for "*".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::int64_t total = -1;
};
// False for anything but a satisfied byte range ("bytes */N" included).
bool ParseContentRange(const std::string& value, ContentRange* range);

// What a resumed download does with the answer to "Range: bytes=offset-".
enum class ResumeDecision {
  kAppend,     // 206 starting at `offset`: append to the bytes on disk
  kReplace,    // any other final answer with a body (200, an error page):
               // the body replaces the file from byte 0
  kStartOver,  // 416, or a 206 that starts elsewhere or does not fit `size`:
               // drop the bytes on disk and ask again for the whole body
};
// `content_range` is the answer's Content-Range value ("" when absent); `size`
// is the descriptor's size.
ResumeDecision DecideResume(std::uint64_t offset, long http_status,
                            const std::string& content_range, std::uint64_t size);

}  // namespace lzelvo_setup
