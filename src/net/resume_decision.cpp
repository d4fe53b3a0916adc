#include "net/resume_decision.h"

#include <cstdint>
#include <cstdlib>

#include "base/string_util.h"

namespace lzelvo_setup {

namespace {

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

void ResponseHeaders::OnLine(const std::string& line) {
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

std::string ResponseHeaders::Validator() const {
  if (!etag.empty() && !StartsWithIgnoringAsciiCase(etag, "W/")) return etag;
  return last_modified;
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

}  // namespace lzelvo_setup
