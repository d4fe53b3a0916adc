// The disk side of an extraction: the destination folder, libarchive's disk
// writer with the options that keep writes below it, and the pipeline that
// writes on a thread of its own while the next blocks are decoded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct archive;
struct archive_entry;

namespace w7zip {
namespace internal {

struct WriterFree {
  void operator()(archive* a) const;
};
using Writer = std::unique_ptr<archive, WriterFree>;
struct EntryFree {
  void operator()(archive_entry* e) const;
};
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// A disk writer that restores modification times and refuses ".." in paths.
// With `check_links` it also refuses to write through a link on disk,
// checking every folder of every item's full path; without, that check is
// left to the caller (DiskPipeline does it once per folder).
Writer NewDiskWriter(bool check_links = true);

// Creates `destination` with its parents when missing and returns its full
// path without links, "..", or a trailing separator: without them in the
// destination itself, the writer's check for links along each item's path
// covers exactly the part below it. Raises std::system_error with the
// destination as text.
std::string PrepareDestination(const std::string& destination);

// The times of folders, set in a final pass once every range has written
// into them. With several readers, a range writing into a folder whose item
// another range holds would otherwise leave the folder with the time of that
// write.
class FolderTimes {
 public:
  // Keeps a copy of the folder item `entry` (its full path set) and clears
  // the times of `entry`, so that the disk writer it is handed to leaves
  // them alone. Any thread.
  void Defer(archive_entry* entry);
  // Sets the times of the folders kept. A folder that cannot be changed
  // keeps the time it has: no data is lost there. The calling thread holds a
  // lzelvo_setup::ScopedUtf8TextLocale.
  void Restore();

 private:
  std::mutex mutex_;
  std::vector<Entry> folders_;
};

// Bytes of a buffer that grows without setting the new bytes first: the
// data written into it replaces them anyway.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ByteBuffer = std::vector<char, UninitializedAllocator<char>>;

// The disk side of an extraction, run on its own thread so that decoding the
// next blocks overlaps writing the previous ones. The decoding thread hands
// over, in item order, an item's header, its data in blocks, and how the item
// ends; the writer thread alone touches the disk writer until Finish() has
// returned. At most kMaxInFlight bytes (and kMaxJobs jobs) wait at a time, so
// memory stays flat whatever the archive holds.
//
// The first failure on the writer thread is kept; from then on every job is
// dropped unwritten, the hand-over calls (Header, Data, Complete, Discard)
// answer false, and Finish() hands the failure back. A job cut short by a
// failure deletes its item's file on the writer thread. A folder that
// cannot be made is reported with the system's real cause (libarchive
// reports a folder it was refused as missing).
class DiskPipeline {
 public:
  // With `check_folders`, the pipeline refuses to write through a link on
  // disk itself: before an item's header it checks the folders on the item's
  // way below `root` that it has not seen as real folders yet (a writer made
  // by NewDiskWriter(false) then need not check every item's whole path).
  // Only for archives without links of their own, whose items cannot turn a
  // folder seen into a link.
  DiskPipeline(archive* writer, std::string root, bool check_folders = false);
  ~DiskPipeline() { Finish(); }
  DiskPipeline(const DiskPipeline&) = delete;
  DiskPipeline& operator=(const DiskPipeline&) = delete;

  // The next item: `entry` (a copy is kept) with its full path set, and its
  // name below the destination for messages and for deleting it.
  bool Header(archive_entry* entry, const std::string& name);

  // Data of the current item at `offset` (copied). Contiguous blocks are
  // gathered into writes of up to kWriteBlock bytes.
  bool Data(const void* block, size_t size, int64_t offset);

  // Room for data of the current item at `offset` that the caller writes
  // itself (a decoder decoding straight into it): at least one byte, at
  // most `max`; *room tells how much. Then Written(n) with the bytes
  // written there, before any other call. Null when the writer thread
  // failed (as Data answering false).
  char* Room(int64_t offset, size_t max, size_t* room);
  bool Written(size_t n);

  // The current item is complete.
  bool Complete();

  // The current item is damaged or cut short: what was written of it is
  // deleted.
  bool Discard();

  // Writes everything handed over, stops the thread and returns the writer
  // thread's failure (null when there was none). An item left open (the
  // decoding side stopped inside it) is deleted. Safe to call more than once.
  std::exception_ptr Finish();

 private:
  // Writes of a quarter megabyte cost no more time than larger ones and keep
  // each reader's share of memory under a megabyte.
  static constexpr size_t kWriteBlock = 256 << 10;
  static constexpr size_t kMaxInFlight = 2 * kWriteBlock;
  static constexpr size_t kMaxJobs = 4096;
  static constexpr size_t kWakeJobs = 64;

  enum class Kind { kHeader, kData, kFinish, kDiscard, kClose };
  struct Job {
    Kind kind = Kind::kData;
    Entry entry;
    std::string name;
    ByteBuffer data;
    int64_t offset = 0;
  };

  bool Flush();
  bool PushKind(Kind kind);
  // Queues `job`, waiting while the bound is reached. The writer thread is
  // woken once a batch worth waking it for is queued (a write block, or
  // kWakeJobs jobs), when the queue is full, and for the closing job, so
  // that many small items cost few thread switches.
  bool Push(Job job);
  ByteBuffer TakeBuffer(size_t capacity);
  void Run();
  void Write(const Job& job, const std::string& name);
  // Closes the current item and deletes its file: the engine pads an item
  // cut short to its full size, and a damaged or half-written file must not
  // pass for a complete one.
  void Remove(const std::string& name);
  // Raises when a folder on the way of item `name` below the root (the item
  // itself too when `name` ends with a separator) is a link or no folder;
  // the folders found real are remembered.
  void CheckFolders(const std::string& name);
  // The failure of the header of item `name`.
  std::exception_ptr HeaderError(const std::string& name) const;
  void Fail(std::exception_ptr failure);

  archive* const writer_;
  const std::string root_;
  // Decoding thread only.
  Job gather_;
  bool item_open_ = false;
  size_t room_at_ = 0;  // where the room Room gave begins in gather_
  uint64_t item_size_ = 0;
  // Writer thread only until joined.
  const bool check_folders_;
  std::set<std::string> real_folders_;  // below the root, seen as real folders
  bool failed_flag_ = false;
  std::exception_ptr failure_;
  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable has_job_;
  std::condition_variable has_room_;
  std::deque<Job> jobs_;
  std::vector<ByteBuffer> spare_;
  size_t in_flight_ = 0;       // buffer bytes queued or being written
  size_t in_flight_jobs_ = 0;  // jobs queued or being written
  size_t queued_ = 0;          // buffer bytes queued
  bool ready_ = false;         // the queue is worth waking the writer for
  bool writer_waiting_ = false;
  bool reader_waiting_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace internal
}  // namespace w7zip
