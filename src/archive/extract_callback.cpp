/*
 * Keeps one extraction's progress, cancel checks and failure texts. Progress is forwarded until a
 * report reaches the total, and each report or new item answers whether the caller cancelled. A
 * failing item's code and a free-form message are kept for ThrowIfFailed; a later one replaces an
 * earlier one.
 */
#include "archive/extract_callback.h"

#include "archive/archive_error.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace w7zip {

ExtractCallback::ExtractCallback(ProgressCallback progress, CancelCallback cancel)
    : progress_(std::move(progress)), cancel_(std::move(cancel)) {}

void ExtractCallback::SetTotal(uint64_t total) {
  total_ = total;
  done_ = false;
}

bool ExtractCallback::SetCompleted(uint64_t completed) {
  if (!done_) {
    if (progress_) progress_(total_, completed);
    // With total 100, reports of 60, 100 and 100 forward only the first two, until SetTotal clears
    // done_.
    if (completed >= total_) done_ = true;
  }
  return Cancelled();
}

bool ExtractCallback::PrepareOperation(const std::string& path) {
  current_item_ = path;
  return Cancelled();
}

void ExtractCallback::SetOperationResult(int result) {
  if (result == kOk) return;
  error_text_ = current_item_ + ": " + w7zip_category().message(result);
  result_code_ = result;
}

void ExtractCallback::MessageError(const std::string& text) { error_text_ = text; }

void ExtractCallback::ThereAreNoFiles() { error_text_ = "There are no files!"; }

void ExtractCallback::ThrowIfFailed() const {
  if (result_code_ != kOk) {
    throw std::system_error(result_code_, w7zip_category(), error_text_);
  }
  // Reached only when no item failed, so the error is a plain runtime_error without a code.
  if (!error_text_.empty()) throw std::runtime_error(error_text_);
}

// Without a cancel callable, the extraction is never cancelled.
bool ExtractCallback::Cancelled() const { return cancel_ && cancel_(); }

}  // namespace w7zip
