/*
 * Turns libarchive's failures into exceptions. A process-wide error category gives fixed texts to
 * the item results. ReadResult infers a result from libarchive's error text, ThrowHeaderError
 * raises it in that category, and WriteError turns the disk writer's errno into an exception
 * pointer for the caller to raise later.
 */
#include "archive/archive_error.h"

#include <archive.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/string_util.h"

namespace w7zip {

const char* w7zip_error_category_impl::name() const noexcept { return "w7zip"; }

std::string w7zip_error_category_impl::message(int code) const {
  switch (code) {
    case kUnsupportedMethod:
      return "Unsupported Method";
    case kDataError:
      return "Data Error";
    case kCrcError:
      return "CRC Failed";
    case kUnavailable:
      return "Unavailable data";
    case kUnexpectedEnd:
      return "Unexpected end of data";
    case kDataAfterEnd:
      return "There are some data after the end of the payload data";
    case kIsNotArchive:
      return "Is not archive";
    case kHeadersError:
      return "Headers Error";
    case kWrongPassword:
      return "Wrong password";
    default:
      return std::string();
  }
}

// Both overloads return false, so codes of this category match no error condition, not even their
// own.
bool w7zip_error_category_impl::equivalent(int, const std::error_condition&) const noexcept {
  return false;
}

bool w7zip_error_category_impl::equivalent(const std::error_code&, int) const noexcept {
  return false;
}

// A function-local static is built once, even with concurrent first calls; the single address is
// what makes category comparisons work.
const std::error_category& w7zip_category() {
  static const w7zip_error_category_impl instance;
  return instance;
}

namespace internal {
namespace {

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

}  // namespace

// The lowercased text is searched in a fixed order and the first match wins. "truncated header"
// gives kUnexpectedEnd rather than kHeadersError, and "unknown encryption" gives kWrongPassword. A
// null text becomes "" and gives kDataError.
int ReadResult(archive* a) {
  const char* raw = archive_error_string(a);
  std::string text = lzelvo_setup::ToLowerAscii(raw ? raw : "");
  if (Contains(text, "crc")) return kCrcError;
  if (Contains(text, "truncated") || Contains(text, "premature") ||
      Contains(text, "unexpected end") || Contains(text, "eof")) {
    return kUnexpectedEnd;
  }
  if (Contains(text, "encrypt") || Contains(text, "passphrase") || Contains(text, "password")) {
    return kWrongPassword;
  }
  if (Contains(text, "unsupported") || Contains(text, "codec") || Contains(text, "unknown")) {
    return kUnsupportedMethod;
  }
  if (Contains(text, "header")) return kHeadersError;
  return kDataError;
}

void ThrowHeaderError(archive* a, const std::string& path) {
  int result = ReadResult(a);
  // Because the failure happened while reading headers, the unspecific kDataError becomes
  // kHeadersError.
  if (result == kDataError) result = kHeadersError;
  throw std::system_error(result, w7zip_category(), path + ": " + w7zip_category().message(result));
}

void ThrowUnsafe(const std::string& name) {
  throw std::runtime_error(name + ": unsafe path outside the destination folder");
}

std::exception_ptr WriteError(archive* w, const std::string& name) {
  int code = archive_errno(w);
  const char* text = archive_error_string(w);
  std::string detail = name + ": " + (text ? text : "write error");
  // A zero or negative errno cannot name a system error, so only the text is kept.
  if (code <= 0) return std::make_exception_ptr(std::runtime_error(detail));
  return std::make_exception_ptr(std::system_error(code, std::generic_category(), detail));
}

}  // namespace internal
}  // namespace w7zip
