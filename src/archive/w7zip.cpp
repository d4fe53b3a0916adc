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
    std::ifstream file(lzelvo_setup::FileSystemPath(archive_path), std::ios::binary);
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

// How the items are shared among readers, decided before any of them starts.
struct ExtractionPlan {
  // An archive still arriving, read through the growing archive's waiting
  // reads; null for a complete one.
  GrowingArchive* growing = nullptr;
  // The LZMA2 blocks the readers decode themselves; null when libarchive
  // decodes every block.
  std::unique_ptr<internal::OwnBlocks> own;
  // Readers that claim shares of `own` one after the other; 0 for none.
  unsigned share_readers = 0;
  // Otherwise the bounds of the ranges of items, one reader each.
  std::vector<size_t> bounds;

  bool OneReader() const { return share_readers == 0 && bounds.size() < 3; }
  size_t Readers() const { return share_readers != 0 ? share_readers : bounds.size() - 1; }
};

// Solid blocks decode one after the other in one reader; ranges of items in
// readers of their own decode on several processors at once. Ranges start
// where solid blocks start when the directory tells where that is; otherwise
// a range also decodes, without writing it, the part of its first block that
// lies before it. Items are only split when their order cannot matter: no
// links, no name twice. When the readers decode every block themselves
// (LZMA2), they claim shares of items one after the other instead, each
// share starting at a start point of its block: of a complete archive, or of
// one still arriving as the walk over its chunk headers finds them.
ExtractionPlan PlanExtraction(const std::string& archive_path, const Directory& dir) {
  ExtractionPlan plan;
  unsigned workers = g_max_workers.load();
  if (workers == 0) workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const uint64_t per_worker = std::max<uint64_t>(1, g_bytes_per_worker.load());
  workers = static_cast<unsigned>(std::min<uint64_t>(workers, dir.total / per_worker));
  plan.growing = internal::FindGrowingArchive(archive_path);
  // Shares of a few megabytes at least, eight a reader or so, each starting
  // no more than 2 MB before its first item.
  plan.own = PlanOwnBlocks(archive_path, dir, plan.growing, 2u << 20,
                           std::max<uint64_t>(1u << 20, dir.total / std::max(1u, workers) / 8));
  // Each reader holds a dictionary: no more readers than the budget holds.
  if (workers > 1) {
    const uint64_t reader = ReaderMemory(plan.own       ? plan.own->layout
                                         : plan.growing ? internal::GrowingLayout(*plan.growing)
                                                        : internal::ReadLayout(archive_path));
    workers = static_cast<unsigned>(
        std::max<uint64_t>(1, std::min<uint64_t>(workers, MemoryBudget() / reader)));
  }
  if (workers <= 1) return plan;
  if (plan.own) {
    plan.share_readers = workers;
  } else if (dir.independent) {
    plan.bounds = internal::SplitRanges(dir, workers,
                                        plan.growing ? internal::GrowingItemBlocks(*plan.growing)
                                                     : internal::ItemBlocks(archive_path));
  }
  return plan;
}

// The walk over an arriving archive's chunk headers that finds the start
// points of its LZMA2 blocks as the bytes come, on a thread of its own until
// Stop; none without `own` or for a complete archive.
class ArrivingBlocksWalk {
 public:
  explicit ArrivingBlocksWalk(internal::OwnBlocks* own) : growing_(own ? own->growing : nullptr) {
    if (growing_ == nullptr) return;
    thread_ = std::thread([this, own] {
      internal::WalkArrivingBlocks(*growing_, own->layout, own->shares, give_up_);
    });
  }
  ~ArrivingBlocksWalk() { Stop(); }
  ArrivingBlocksWalk(const ArrivingBlocksWalk&) = delete;
  ArrivingBlocksWalk& operator=(const ArrivingBlocksWalk&) = delete;

  void Stop() {
    if (!thread_.joinable()) return;
    give_up_ = true;
    growing_->Wake();
    thread_.join();
  }

 private:
  GrowingArchive* const growing_;
  std::atomic<bool> give_up_{false};
  std::thread thread_;
};

// One reader for every item, on the calling thread.
void ExtractWithOneReader(const std::string& archive_path, const std::string& root,
                          const Directory& dir, const ExtractionPlan& plan,
                          ExtractCallback& callback) {
  SequentialControl control(callback, dir.total);
  internal::ItemRange all(0, dir.sizes.size());
  bool cancelled = false;
  {
    ArrivingBlocksWalk walk(plan.own.get());
    cancelled = ExtractRange(archive_path, root, all, callback, control, nullptr, plan.own.get());
  }
  if (!cancelled) callback.SetCompleted(control.completed());
  callback.ThrowIfFailed();
}

// The readers of a parallel run, each on a thread of its own with its range
// or its shares; each records the failure it met and where.
class ReaderPool {
 public:
  ReaderPool(const std::string& archive_path, const std::string& root, const ExtractionPlan& plan,
             SharedState& state, internal::FolderTimes& folder_times)
      : archive_path_(archive_path),
        root_(root),
        plan_(plan),
        state_(state),
        folder_times_(folder_times),
        failures_(plan.Readers()),
        failed_at_(plan.Readers(), SIZE_MAX),
        running_(plan.Readers()) {
    for (size_t k = 0; k < plan.Readers(); ++k) threads_.emplace_back([this, k] { Read(k); });
  }
  ~ReaderPool() { Join(); }
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  bool Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ > 0;
  }
  // Waits until a reader ends or `timeout` passes.
  void WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait_for(lock, timeout);
  }
  void Join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // After Join: raises the failure of the earliest range or share, the one
  // the directory order meets first.
  void RethrowEarliestFailure() const {
    size_t earliest = SIZE_MAX;
    for (size_t k = 0; k < failures_.size(); ++k) {
      if (failures_[k] && (earliest == SIZE_MAX || failed_at_[k] < failed_at_[earliest])) {
        earliest = k;
      }
    }
    if (earliest != SIZE_MAX) std::rethrow_exception(failures_[earliest]);
  }

 private:
  void Read(size_t k) {
    const lzelvo_setup::ScopedUtf8TextLocale range_utf8_names;
    const bool shares = plan_.share_readers != 0;
    SharedControl control(state_, shares ? 0 : k);
    try {
      ExtractCallback range_callback(nullptr, nullptr);
      if (shares) {
        ShareSource source(plan_.own->shares, control);
        ExtractRange(archive_path_, root_, source, range_callback, control, &folder_times_,
                     plan_.own.get());
      } else {
        internal::ItemRange range(plan_.bounds[k], plan_.bounds[k + 1]);
        ExtractRange(archive_path_, root_, range, range_callback, control, &folder_times_,
                     plan_.own.get());
      }
    } catch (...) {
      failures_[k] = std::current_exception();
      failed_at_[k] = control.number();
      control.Failed();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    finished_.notify_one();
  }

  const std::string& archive_path_;
  const std::string& root_;
  const ExtractionPlan& plan_;
  SharedState& state_;
  internal::FolderTimes& folder_times_;
  std::vector<std::exception_ptr> failures_;
  std::vector<size_t> failed_at_;  // the number of the range or share that failed
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t running_;
  std::vector<std::thread> threads_;
};

// The calling thread's part of a parallel run: it alone calls the caller's
// callbacks, passing the readers' progress on and the caller's cancel (or a
// failure of its callables) back to the readers.
class ProgressRelay {
 public:
  ProgressRelay(ExtractCallback& callback, SharedState& state, internal::OwnBlocks* own)
      : callback_(callback), state_(state), own_(own) {}

  void Poll() {
    if (stopped_) return;
    const uint64_t completed = state_.completed.load();
    bool stop = true;
    try {
      if (completed - reported_ >= kReportStep) {
        reported_ = completed;
        stop = callback_.SetCompleted(completed);
      } else {
        stop = callback_.Cancelled();
      }
    } catch (...) {
      // The caller's callable failed: the ranges stop (deleting the items
      // they were cut short in) before the failure goes on.
      failure_ = std::current_exception();
    }
    if (!stop) return;
    stopped_ = true;
    state_.cancel = true;
    // Readers waiting for the walk to know more stop waiting.
    if (own_) own_->shares.Stop();
  }
  bool stopped() const { return stopped_; }
  void RethrowCallbackFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  ExtractCallback& callback_;
  SharedState& state_;
  internal::OwnBlocks* const own_;
  bool stopped_ = false;
  uint64_t reported_ = 0;
  std::exception_ptr failure_;
};

// Several readers on threads of their own; the calling thread relays.
void ExtractWithReaders(const std::string& archive_path, const std::string& root,
                        const ExtractionPlan& plan, ExtractCallback& callback) {
  SharedState state;
  internal::FolderTimes folder_times;
  ProgressRelay relay(callback, state, plan.own.get());
  ArrivingBlocksWalk walk(plan.share_readers != 0 ? plan.own.get() : nullptr);
  ReaderPool readers(archive_path, root, plan, state, folder_times);
  while (readers.Running()) {
    readers.WaitFor(std::chrono::milliseconds(20));
    relay.Poll();
  }
  readers.Join();
  walk.Stop();
  // Whatever the outcome, as the single reader's disk writer does when it
  // goes away.
  folder_times.Restore();
  relay.RethrowCallbackFailure();
  readers.RethrowEarliestFailure();
  if (!relay.stopped()) callback.SetCompleted(state.completed.load());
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
  callback.SetTotal(dir.total);
  if (dir.total > 0 ? callback.SetCompleted(0) : callback.Cancelled()) return;
  const ExtractionPlan plan = PlanExtraction(archive_path, dir);
  if (plan.OneReader()) {
    ExtractWithOneReader(archive_path, root, dir, plan, callback);
  } else {
    ExtractWithReaders(archive_path, root, plan, callback);
  }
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
