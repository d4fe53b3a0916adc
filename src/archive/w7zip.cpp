// The orchestration of an extraction: the survey of the directory, the
// choice between one reader and several, the threads of the ranges and the
// progress and cancel hand-over to the calling thread. The parts live beside
// it: archive_reader (opening, names, survey), path_safety (name and link
// checks), disk_writer (destination and the writing thread), extract_range
// (one reader's range), ranges (cutting the archive into ranges),
// seven_zip_blocks (the solid blocks, the items' places in them and the start
// points inside LZMA2 blocks), lzma2_reader (decoding an LZMA2 block from any
// start point), archive_error and extract_callback (failure texts and the
// caller's callbacks).
#include "archive/w7zip.h"

#include "archive/archive_reader.h"
#include "archive/disk_writer.h"
#include "archive/extract_range.h"
#include "archive/growing_archive.h"
#include "archive/ranges.h"
#include "archive/seven_zip_blocks.h"
#include "platform/folders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace w7zip {

using internal::Directory;
using internal::ExtractRange;
using internal::RangeControl;

namespace {

constexpr uint64_t kReportStep = 256 * 1024;

// One range on the calling thread: progress and cancel go straight to the
// caller's callbacks.
class SequentialControl : public RangeControl {
 public:
  SequentialControl(ExtractCallback& callback, uint64_t total)
      : callback_(callback), total_(total) {}
  bool BeforeItem() override { return false; }
  bool Advance(uint64_t size) override {
    completed_ += size;
    if (completed_ - reported_ >= kReportStep || completed_ >= total_) {
      reported_ = completed_;
      return callback_.SetCompleted(completed_);
    }
    return callback_.Cancelled();
  }
  uint64_t completed() const { return completed_; }

 private:
  ExtractCallback& callback_;
  const uint64_t total_;
  uint64_t completed_ = 0;
  uint64_t reported_ = 0;
};

// Several ranges on threads of their own: they add to one counter and stop
// when the calling thread, which alone calls the caller's callbacks, cancels,
// or when a range before them failed. Ranges before a failed one go on, so
// that, as with one reader, every item before the failing one is written.
struct SharedState {
  std::atomic<uint64_t> completed{0};
  std::atomic<bool> cancel{false};
  std::atomic<size_t> first_failed{SIZE_MAX};
};

class SharedControl : public RangeControl {
 public:
  SharedControl(SharedState& state, size_t range) : state_(state), range_(range) {}
  bool BeforeItem() override { return Stop(); }
  bool Advance(uint64_t size) override {
    state_.completed.fetch_add(size, std::memory_order_relaxed);
    return Stop();
  }
  void Failed() {
    size_t first = state_.first_failed.load();
    while (range_ < first && !state_.first_failed.compare_exchange_weak(first, range_)) {
    }
  }

 private:
  bool Stop() const {
    return state_.cancel.load(std::memory_order_relaxed) ||
           state_.first_failed.load(std::memory_order_relaxed) < range_;
  }
  SharedState& state_;
  const size_t range_;
};

// The LZMA2 blocks the ranges decode themselves, when the directory can be
// read and agrees with the survey. Only for items that can be written in any
// order.
std::unique_ptr<internal::OwnBlocks> PlanOwnBlocks(const std::string& archive_path,
                                                   const Directory& dir) {
  if (!dir.independent) return nullptr;
  auto own = std::make_unique<internal::OwnBlocks>();
  own->layout = internal::ReadLayout(archive_path);
  const internal::Layout& layout = own->layout;
  if (layout.items.size() != dir.sizes.size()) return nullptr;
  for (size_t i = 0; i < dir.sizes.size(); ++i) {
    if (layout.items[i].size != dir.sizes[i]) return nullptr;
  }
  std::ifstream file(std::filesystem::u8path(archive_path), std::ios::binary);
  for (const internal::FolderData& folder : layout.folders) {
    own->starts.push_back(internal::Lzma2Starts(file, folder));
  }
  return own;
}

// Where ranges may start: per item, an id that changes where a reader can
// begin without decoding much it does not write (-1 for an item without
// data), in the form SplitRanges takes solid block numbers. Each block
// starts afresh; inside an LZMA2 block decoded by the ranges themselves, so
// does the first item at or after each start point, unless the item before
// it reaches more than `max_lead` bytes past that point (a reader starting
// there would decode all of that only to drop it).
std::vector<int> RangeStarts(const internal::OwnBlocks& own, uint64_t max_lead) {
  const internal::Layout& layout = own.layout;
  std::vector<int> ids(layout.item_blocks.size(), -1);
  int id = -1;
  int last_block = -1;
  size_t last_piece = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int block = layout.item_blocks[i];
    if (block < 0) continue;
    const std::vector<internal::Lzma2Start>& starts = own.starts[static_cast<size_t>(block)];
    const uint64_t offset = layout.items[i].offset;
    size_t piece = 0;
    while (piece + 1 < starts.size() && starts[piece + 1].unpacked <= offset) ++piece;
    if (block != last_block) {
      ++id;
    } else if (piece != last_piece && offset - starts[piece].unpacked <= max_lead) {
      ++id;
    }
    last_block = block;
    last_piece = piece;
    ids[i] = id;
  }
  return ids;
}

std::atomic<unsigned> g_max_workers{0};  // 0: the machine's processor count
std::atomic<uint64_t> g_bytes_per_worker{32ull << 20};

}  // namespace

void Extract(const std::string& archive_path, const std::string& destination,
             const ProgressCallback& progress, const CancelCallback& cancel) {
  // Names read from the archive and paths handed to libarchive are UTF-8
  // whatever the process's locale; every thread below does the same.
  const lzelvo_setup::ScopedUtf8TextLocale utf8_names;
  ExtractCallback callback(progress, cancel);
  const Directory dir = internal::Survey(archive_path);
  if (dir.sizes.empty()) {
    callback.ThereAreNoFiles();
    callback.ThrowIfFailed();
  }
  const std::string root = internal::PrepareDestination(destination);
  const uint64_t total = dir.total;
  callback.SetTotal(total);
  if (total > 0 ? callback.SetCompleted(0) : callback.Cancelled()) return;

  // Solid blocks decode one after the other in one reader; ranges of items
  // in readers of their own decode on several processors at once. Ranges
  // start where solid blocks start when the directory tells where that is;
  // otherwise a range also decodes, without writing it, the part of its
  // first block that lies before it. Items are only split when their order cannot
  // matter: no links, no name twice.
  unsigned workers = g_max_workers.load();
  if (workers == 0) workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const uint64_t per_worker = std::max<uint64_t>(1, g_bytes_per_worker.load());
  workers = static_cast<unsigned>(std::min<uint64_t>(workers, total / per_worker));
  // An archive still arriving is read through the growing archive's waiting
  // reads, each range from its first solid block on as its bytes come; the
  // engine's own LZMA2 decoding reads the file directly (and finds its start
  // points by walking a whole block), so it is for complete archives only.
  GrowingArchive* growing = internal::FindGrowingArchive(archive_path);
  const std::unique_ptr<internal::OwnBlocks> own =
      growing ? nullptr : PlanOwnBlocks(archive_path, dir);
  std::vector<size_t> bounds;
  if (dir.independent && workers > 1) {
    bounds = internal::SplitRanges(dir, workers,
                                   own       ? RangeStarts(*own, total / workers / 4)
                                   : growing ? internal::GrowingItemBlocks(*growing)
                                             : internal::ItemBlocks(archive_path));
  }
  if (bounds.size() < 3) {
    SequentialControl control(callback, total);
    const bool cancelled = ExtractRange(archive_path, root, 0, dir.sizes.size(), callback, control,
                                        nullptr, own.get());
    if (!cancelled) callback.SetCompleted(control.completed());
    callback.ThrowIfFailed();
    return;
  }

  SharedState state;
  internal::FolderTimes folder_times;
  const size_t ranges = bounds.size() - 1;
  std::vector<std::exception_ptr> failures(ranges);
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = ranges;
  for (size_t k = 0; k < ranges; ++k) {
    threads.emplace_back([&, k] {
      const lzelvo_setup::ScopedUtf8TextLocale range_utf8_names;
      SharedControl control(state, k);
      try {
        ExtractCallback range_callback(nullptr, nullptr);
        ExtractRange(archive_path, root, bounds[k], bounds[k + 1], range_callback, control,
                     &folder_times, own.get());
      } catch (...) {
        failures[k] = std::current_exception();
        control.Failed();
      }
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      finished.notify_one();
    });
  }
  bool cancelled = false;
  uint64_t reported = 0;
  std::exception_ptr callback_failure;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(20));
      if (cancelled) continue;
      lock.unlock();
      const uint64_t completed = state.completed.load();
      bool stop = true;
      try {
        if (completed - reported >= kReportStep) {
          reported = completed;
          stop = callback.SetCompleted(completed);
        } else {
          stop = callback.Cancelled();
        }
      } catch (...) {
        // The caller's callable failed: the ranges stop (deleting the items
        // they were cut short in) before the failure goes on.
        callback_failure = std::current_exception();
      }
      if (stop) {
        cancelled = true;
        state.cancel = true;
      }
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  // Whatever the outcome, as the single reader's disk writer does when it
  // goes away.
  folder_times.Restore();
  if (callback_failure) std::rethrow_exception(callback_failure);
  // The failure of the earliest range is the one the directory order meets
  // first.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  if (!cancelled) callback.SetCompleted(state.completed.load());
}

namespace internal {

void SetParallelExtraction(unsigned max_workers, uint64_t bytes_per_worker) {
  g_max_workers = max_workers;
  g_bytes_per_worker = bytes_per_worker;
}

}  // namespace internal

}  // namespace w7zip
