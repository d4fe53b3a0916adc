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
#include "platform/system.h"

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
  // The range or share the reader is in now.
  size_t number() const { return range_; }
  void SetNumber(size_t number) { range_ = number; }
  // True when a range or share before `number` failed.
  bool FailedBefore(size_t number) const {
    return state_.first_failed.load(std::memory_order_relaxed) < number;
  }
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
  size_t range_;
};

std::function<void(size_t, size_t)>& ShareObserver() {
  static std::function<void(size_t, size_t)> observer;
  return observer;
}

// The shares one reader claims: none after a failed one, none once the run
// stops.
class ShareSource : public internal::ItemSource {
 public:
  ShareSource(internal::ItemShares& shares, SharedControl& control)
      : shares_(shares), control_(control) {}
  bool Next(size_t* first) override {
    size_t number = 0;
    if (!shares_.Next(first, &number)) return false;
    control_.SetNumber(number);
    if (ShareObserver()) ShareObserver()(number, *first);
    return !control_.FailedBefore(number);
  }
  bool Includes(size_t index) override { return shares_.Includes(index); }

 private:
  internal::ItemShares& shares_;
  SharedControl& control_;
};

// The LZMA2 blocks the readers decode themselves, when the directory can be
// read and agrees with the survey. Only for items that can be written in any
// order. For an archive still arriving, the walk over the chunk headers
// finds the start points as bytes come (WalkArrivingBlocks).
std::unique_ptr<internal::OwnBlocks> PlanOwnBlocks(const std::string& archive_path,
                                                   const Directory& dir, GrowingArchive* growing,
                                                   uint64_t max_lead, uint64_t min_share) {
  if (!dir.independent) return nullptr;
  internal::Layout layout =
      growing ? internal::GrowingLayout(*growing) : internal::ReadLayout(archive_path);
  if (layout.items.size() != dir.sizes.size()) return nullptr;
  for (size_t i = 0; i < dir.sizes.size(); ++i) {
    if (layout.items[i].size != dir.sizes[i]) return nullptr;
  }
  auto own = std::make_unique<internal::OwnBlocks>(std::move(layout), max_lead, min_share);
  own->growing = growing;
  if (!growing) {
    std::ifstream file(std::filesystem::u8path(archive_path), std::ios::binary);
    for (size_t i = 0; i < own->layout.folders.size(); ++i) {
      own->shares.Update(i, internal::Lzma2Starts(file, own->layout.folders[i]), UINT64_MAX);
    }
    own->shares.Finish();
  }
  return own;
}

// The memory one reader holds at most: the largest dictionary among the
// blocks (no larger than the block: the decoder is given no more), its
// buffers and its disk pipeline's.
uint64_t ReaderMemory(const internal::Layout& layout) {
  constexpr uint64_t kBuffers = 8ull << 20;
  constexpr uint64_t kUnknownDictionary = 64ull << 20;
  uint64_t dictionary = layout.folders.empty() ? kUnknownDictionary : 0;
  for (const internal::FolderData& folder : layout.folders) {
    uint64_t size = kUnknownDictionary;
    if (folder.lzma2) {
      const unsigned p = folder.lzma2_props;
      size = p >= 40 ? 0xFFFFFFFFull : static_cast<uint64_t>(2u | (p & 1u)) << (p / 2 + 11);
    }
    dictionary = std::max(dictionary, std::min(size, folder.unpack_size));
  }
  return dictionary + kBuffers;
}

std::atomic<unsigned> g_max_workers{0};  // 0: the machine's processor count
std::atomic<uint64_t> g_bytes_per_worker{32ull << 20};
std::atomic<uint64_t> g_memory_budget{0};  // 0: a share of the free physical memory

// The memory the readers of one extraction may hold together.
uint64_t MemoryBudget() {
  const uint64_t set = g_memory_budget.load();
  if (set != 0) return set;
  // A quarter of what the system can give without swapping; what it cannot
  // tell leaves room for four readers of the largest dictionary 7-Zip's
  // presets choose.
  const uint64_t available = lzelvo_setup::GetAvailablePhysicalMemory();
  return available != 0 ? available / 4 : 4 * (72ull << 20);
}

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
  // first block that lies before it. Items are only split when their order
  // cannot matter: no links, no name twice. When the readers decode every
  // block themselves (LZMA2), they claim shares of items one after the
  // other instead, each share starting at a start point of its block: of a
  // complete archive, or of one still arriving as the walk over its chunk
  // headers finds them.
  unsigned workers = g_max_workers.load();
  if (workers == 0) workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const uint64_t per_worker = std::max<uint64_t>(1, g_bytes_per_worker.load());
  workers = static_cast<unsigned>(std::min<uint64_t>(workers, total / per_worker));
  // An archive still arriving is read through the growing archive's waiting
  // reads.
  GrowingArchive* growing = internal::FindGrowingArchive(archive_path);
  // Shares of a few megabytes at least, eight a reader or so, each starting
  // no more than 2 MB before its first item.
  const std::unique_ptr<internal::OwnBlocks> own =
      PlanOwnBlocks(archive_path, dir, growing, 2u << 20,
                    std::max<uint64_t>(1u << 20, total / std::max(1u, workers) / 8));
  // Each reader holds a dictionary: no more readers than the budget holds.
  if (workers > 1) {
    const uint64_t reader = ReaderMemory(own       ? own->layout
                                         : growing ? internal::GrowingLayout(*growing)
                                                   : internal::ReadLayout(archive_path));
    workers = static_cast<unsigned>(
        std::max<uint64_t>(1, std::min<uint64_t>(workers, MemoryBudget() / reader)));
  }
  const bool shares = own && workers > 1;
  std::vector<size_t> bounds;
  if (dir.independent && workers > 1 && !shares) {
    bounds = internal::SplitRanges(
        dir, workers,
        growing ? internal::GrowingItemBlocks(*growing) : internal::ItemBlocks(archive_path));
  }
  if (!shares && bounds.size() < 3) {
    SequentialControl control(callback, total);
    internal::ItemRange all(0, dir.sizes.size());
    std::atomic<bool> give_up{false};
    std::thread walker;
    if (own && own->growing) {
      walker = std::thread(
          [&] { internal::WalkArrivingBlocks(*growing, own->layout, own->shares, give_up); });
    }
    bool cancelled = false;
    std::exception_ptr failure;
    try {
      cancelled = ExtractRange(archive_path, root, all, callback, control, nullptr, own.get());
    } catch (...) {
      failure = std::current_exception();
    }
    if (walker.joinable()) {
      give_up = true;
      growing->Wake();
      walker.join();
    }
    if (failure) std::rethrow_exception(failure);
    if (!cancelled) callback.SetCompleted(control.completed());
    callback.ThrowIfFailed();
    return;
  }

  SharedState state;
  internal::FolderTimes folder_times;
  const size_t readers = shares ? workers : bounds.size() - 1;
  // Per reader: the failure it met and the number of its range or share.
  std::vector<std::exception_ptr> failures(readers);
  std::vector<size_t> failed_at(readers, SIZE_MAX);
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = readers;
  std::atomic<bool> give_up{false};
  std::thread walker;
  if (shares && own->growing) {
    walker = std::thread(
        [&] { internal::WalkArrivingBlocks(*growing, own->layout, own->shares, give_up); });
  }
  for (size_t k = 0; k < readers; ++k) {
    threads.emplace_back([&, k] {
      const lzelvo_setup::ScopedUtf8TextLocale range_utf8_names;
      SharedControl control(state, shares ? 0 : k);
      try {
        ExtractCallback range_callback(nullptr, nullptr);
        if (shares) {
          ShareSource source(own->shares, control);
          ExtractRange(archive_path, root, source, range_callback, control, &folder_times,
                       own.get());
        } else {
          internal::ItemRange range(bounds[k], bounds[k + 1]);
          ExtractRange(archive_path, root, range, range_callback, control, &folder_times,
                       own.get());
        }
      } catch (...) {
        failures[k] = std::current_exception();
        failed_at[k] = control.number();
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
        // Readers waiting for the walk to know more stop waiting.
        if (own) own->shares.Stop();
      }
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  if (walker.joinable()) {
    give_up = true;
    growing->Wake();
    walker.join();
  }
  // Whatever the outcome, as the single reader's disk writer does when it
  // goes away.
  folder_times.Restore();
  if (callback_failure) std::rethrow_exception(callback_failure);
  // The failure of the earliest range or share is the one the directory
  // order meets first.
  size_t earliest = SIZE_MAX;
  for (size_t k = 0; k < readers; ++k) {
    if (failures[k] && (earliest == SIZE_MAX || failed_at[k] < failed_at[earliest])) earliest = k;
  }
  if (earliest != SIZE_MAX) std::rethrow_exception(failures[earliest]);
  if (!cancelled) callback.SetCompleted(state.completed.load());
}

namespace internal {

void SetParallelExtraction(unsigned max_workers, uint64_t bytes_per_worker) {
  g_max_workers = max_workers;
  g_bytes_per_worker = bytes_per_worker;
}

void SetReaderMemoryBudget(uint64_t bytes) { g_memory_budget = bytes; }

void SetShareObserver(std::function<void(size_t number, size_t first_item)> observer) {
  ShareObserver() = std::move(observer);
}

}  // namespace internal

}  // namespace w7zip
