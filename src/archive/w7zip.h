// Extraction of the launcher distribution, a 7z archive, into a folder.
//
// The engine behind it is libarchive's 7z reader (LZMA, LZMA2, PPMd, BCJ,
// BCJ2, Delta and the other branch filters, solid and non-solid archives).
// Data streams from the archive to disk block by block: memory use does not
// grow with the size of the archive or of its items. On a machine with
// several processors a large archive whose items can be written in any order
// (no links, no name twice) is split into ranges of items of about equal
// size, each decoded by a reader of its own on its own thread; the caller's
// callbacks are still called on the calling thread only.
//
// Failures carry a readable text:
//   - an item the engine cannot unpack: std::system_error of w7zip_category()
//     with the item's result code (3 "CRC Failed", 2 "Data Error", ...) and the
//     text "<item path>: <message>", so what() reads
//     "<item path>: CRC Failed: CRC Failed";
//   - an archive without any item: std::runtime_error "There are no files!";
//   - an archive that cannot be opened (missing, unreadable): std::system_error
//     of the generic category with the system's errno; a file that is no 7z
//     archive: code 7 "Is not archive" of w7zip_category() with the archive's
//     path as text;
//   - an item that would land outside the destination (an absolute name, a
//     drive or UNC prefix, a ".." component, a link whose target leaves the
//     destination, or a path through a link on disk): std::runtime_error
//     "<item path>: unsafe path outside the destination folder". Every name
//     and link of the archive is checked before the first file is written,
//     so such an archive writes nothing at all;
//   - a file that cannot be written: std::system_error of the generic
//     category with the system's errno and "<item path>: <system text>".
// Whatever was written before a failure stays, except the failing item's own
// file, which is deleted rather than left damaged or padded to its size; the
// caller decides about removal. With several readers, a failure stops the
// ranges after it (each deletes the item it was cut short in) while the ones
// before it finish, so that every item before the failing one is written as
// with one reader; the failure of the earliest range is the one raised.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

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

// (total, completed): the sum of the unpacked sizes of all items and the part
// of it written so far, in bytes.
using ProgressCallback = std::function<void(uint64_t total, uint64_t completed)>;
// True when the extraction must stop.
using CancelCallback = std::function<bool()>;

// The progress, cancellation and error book-keeping of one extraction. The
// engine driver reports to it; it forwards progress and cancel to the
// caller's callables and composes the failure texts.
class ExtractCallback {
 public:
  ExtractCallback(ProgressCallback progress, CancelCallback cancel);

  // The engine announces the total once; clears `done`.
  void SetTotal(uint64_t total);
  // Forwards (total, completed) to progress unless an earlier report already
  // reached the total; the first report with completed >= total is the last
  // one forwarded. Returns true when the caller asked to cancel.
  bool SetCompleted(uint64_t completed);
  // An item is about to be processed. Returns true when cancelled.
  bool PrepareOperation(const std::string& path);
  // The result of the current item; a non-zero result is remembered with
  // the text "<current item>: <message>".
  void SetOperationResult(int result);
  // A free-form message of the engine, kept as the error text.
  void MessageError(const std::string& text);
  // The selection matched no item.
  void ThereAreNoFiles();
  // Raises what was recorded (an item result before a plain message);
  // returns normally when nothing was.
  void ThrowIfFailed() const;

  bool Cancelled() const;
  const std::string& current_item() const { return current_item_; }

 private:
  uint64_t total_ = 0;
  bool done_ = false;
  std::string current_item_;
  std::string error_text_;
  int result_code_ = 0;
  ProgressCallback progress_;
  CancelCallback cancel_;
};

// Unpacks every item of the 7z archive `archive` (UTF-8 path) below
// `destination` (created with its parents when missing), keeping the paths
// stored in the archive and replacing existing files without a question.
// Blocks until done. `progress` (may be empty) is called on the calling
// thread: once with (total, 0), then as data is written (every 256 KiB of
// data, or with several readers every 20 ms in which at least that much was
// written) and at the end with completed == total; reports after that are
// dropped. A total of 0 (only folders and empty files) gives a single report
// (0, 0) when everything is written. `cancel` (may be empty) is asked before
// each item and between data blocks (with several readers: every 20 ms on
// the calling thread); when it answers true the extraction
// stops and returns normally, leaving the files written so far (an item cut
// short is removed, never left half-written). Raises as
// described at the top of this file.
void Extract(const std::string& archive, const std::string& destination,
             const ProgressCallback& progress, const CancelCallback& cancel);

namespace internal {

// True when an item named `name` (separators "/" or "\") stays below the
// destination: not empty, not absolute, no drive or UNC prefix, no ".."
// component.
bool IsSafeItemPath(const std::string& name);
// True when a link item named `name` pointing to `target` resolves below the
// destination: `target` is relative (no root, drive or UNC prefix) and its
// ".." components, taken from the folder holding the link, never climb above
// the destination.
bool IsSafeLinkTarget(const std::string& name, const std::string& target);
// How many readers Extract may decode with at once (0: one per processor, up
// to 4) and how many unpacked bytes each must at least get; tests lower the
// second to split small archives.
void SetParallelExtraction(unsigned max_workers, uint64_t bytes_per_worker);

}  // namespace internal

}  // namespace w7zip
