// The progress, cancellation and error book-keeping of one extraction, as
// the caller of w7zip::Extract sees it: the engine driver reports to an
// ExtractCallback, which forwards progress and cancel to the caller's
// callables and composes the failure texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace w7zip {

// (total, completed): the sum of the unpacked sizes of all items and the part
// of it written so far, in bytes.
using ProgressCallback = std::function<void(uint64_t total, uint64_t completed)>;
// True when the extraction must stop.
using CancelCallback = std::function<bool()>;

// Not thread-safe: one thread reports to it.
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

}  // namespace w7zip
