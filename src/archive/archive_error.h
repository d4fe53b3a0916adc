// The failure texts of an extraction: the "w7zip" error category with the
// engine's per-item results, and the helpers that turn libarchive's last
// error into the exception the caller of w7zip::Extract receives.
#pragma once

#include <exception>
#include <string>
#include <system_error>

struct archive;

namespace w7zip {

// The engine's per-item results, the codes of w7zip_category().
enum ItemResult : int {
  kOk = 0,
  kUnsupportedMethod = 1,
  kDataError = 2,
  kCrcError = 3,
  kUnavailable = 4,
  kUnexpectedEnd = 5,
  kDataAfterEnd = 6,
  kIsNotArchive = 7,
  kHeadersError = 8,
  kWrongPassword = 9,
};

// The category named "w7zip": messages "Unsupported Method" (1) to "Wrong
// password" (9), an empty text for any other code. Never equivalent to an
// error condition. One instance for the process.
class w7zip_error_category_impl : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int code) const override;
  bool equivalent(int code, const std::error_condition& condition) const noexcept override;
  bool equivalent(const std::error_code& code, int condition) const noexcept override;
};

const std::error_category& w7zip_category();

namespace internal {

// The item result that best names the reader's last error (a checksum, a
// cut-short archive, encryption, an unknown method, a damaged header);
// kDataError when the text says nothing more specific.
int ReadResult(archive* reader);

// A failed header read: the archive's directory is damaged. Raises
// std::system_error of w7zip_category() with "<archive path>: <message>".
[[noreturn]] void ThrowHeaderError(archive* reader, const std::string& archive_path);

// An item whose name or link would land outside the destination:
// std::runtime_error "<name>: unsafe path outside the destination folder".
[[noreturn]] void ThrowUnsafe(const std::string& name);

// The disk writer's last error as an exception for the item `name`:
// std::system_error of the generic category with the writer's errno and
// "<name>: <libarchive's text>", or std::runtime_error when there is no
// errno.
std::exception_ptr WriteError(archive* writer, const std::string& name);

}  // namespace internal
}  // namespace w7zip
