#include "archive/w7zip.h"

#include "archive/seven_zip_blocks.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace w7zip {

// ---------------------------------------------------------------------------
// Category

const char* w7zip_error_category_impl::name() const noexcept { return "w7zip"; }

std::string w7zip_error_category_impl::message(int code) const {
  switch (code) {
    case kUnsupportedMethod: return "Unsupported Method";
    case kDataError: return "Data Error";
    case kCrcError: return "CRC Failed";
    case kUnavailable: return "Unavailable data";
    case kUnexpectedEnd: return "Unexpected end of data";
    case kDataAfterEnd: return "There are some data after the end of the payload data";
    case kIsNotArchive: return "Is not archive";
    case kHeadersError: return "Headers Error";
    case kWrongPassword: return "Wrong password";
    default: return std::string();
  }
}

bool w7zip_error_category_impl::equivalent(int, const std::error_condition&) const noexcept {
  return false;
}

bool w7zip_error_category_impl::equivalent(const std::error_code&, int) const noexcept {
  return false;
}

const std::error_category& w7zip_category() {
  static const w7zip_error_category_impl instance;
  return instance;
}

// ---------------------------------------------------------------------------
// ExtractCallback

ExtractCallback::ExtractCallback(ProgressCallback progress, CancelCallback cancel)
    : progress_(std::move(progress)), cancel_(std::move(cancel)) {}

void ExtractCallback::SetTotal(uint64_t total) {
  total_ = total;
  done_ = false;
}

bool ExtractCallback::SetCompleted(uint64_t completed) {
  if (!done_) {
    if (progress_) progress_(total_, completed);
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
  if (!error_text_.empty()) throw std::runtime_error(error_text_);
}

bool ExtractCallback::Cancelled() const { return cancel_ && cancel_(); }

// ---------------------------------------------------------------------------
// Path safety

namespace internal {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// A root ("/x", "\x", "\\server\share"), or a drive prefix ("C:", "C:x").
bool HasRootOrDrive(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

bool IsSafeItemPath(const std::string& name) {
  if (name.empty() || HasRootOrDrive(name)) return false;
  for (const std::string& part : SplitPath(name)) {
    if (part == "..") return false;
  }
  return true;
}

bool IsSafeLinkTarget(const std::string& name, const std::string& target) {
  if (!IsSafeItemPath(name) || target.empty() || HasRootOrDrive(target)) return false;
  // Depth of the folder that holds the link, below the destination.
  std::vector<std::string> folder;
  for (const std::string& part : SplitPath(name)) {
    if (!part.empty() && part != ".") folder.push_back(part);
  }
  if (folder.empty()) return false;
  folder.pop_back();
  size_t depth = folder.size();
  for (const std::string& part : SplitPath(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Engine driver

namespace {

constexpr uint64_t kReportStep = 256 * 1024;
constexpr size_t kReadBlock = 1 << 20;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

// The archive file, read through the standard library so that a UTF-8 path
// works on every platform.
struct Source {
  std::filebuf file;
  std::vector<char> block = std::vector<char>(kReadBlock);
};

la_ssize_t ReadSource(archive* a, void* data, const void** buffer) {
  auto* source = static_cast<Source*>(data);
  std::streamsize n = source->file.sgetn(source->block.data(),
                                         static_cast<std::streamsize>(source->block.size()));
  if (n < 0) {
    archive_set_error(a, EIO, "read error");
    return -1;
  }
  *buffer = source->block.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t SeekSource(archive*, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(data);
  std::ios_base::seekdir dir = whence == SEEK_SET   ? std::ios_base::beg
                               : whence == SEEK_CUR ? std::ios_base::cur
                                                    : std::ios_base::end;
  std::streamoff pos = source->file.pubseekoff(offset, dir, std::ios_base::in);
  return pos < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(pos);
}

la_int64_t SkipSource(archive*, void* data, la_int64_t request) {
  auto* source = static_cast<Source*>(data);
  std::streamoff before = source->file.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  std::streamoff after = source->file.pubseekoff(request, std::ios_base::cur, std::ios_base::in);
  if (before < 0 || after < 0) return 0;
  return static_cast<la_int64_t>(after - before);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// The engine's item result for the reader's last error.
int ReadResult(archive* a) {
  const char* raw = archive_error_string(a);
  std::string text = Lower(raw ? raw : "");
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

std::string EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  return name ? name : "";
}

[[noreturn]] void ThrowUnsafe(const std::string& name) {
  throw std::runtime_error(name + ": unsafe path outside the destination folder");
}

// The writer's last error as an exception for the item `name`.
std::exception_ptr WriteError(archive* w, const std::string& name) {
  int code = archive_errno(w);
  const char* text = archive_error_string(w);
  std::string detail = name + ": " + (text ? text : "write error");
  if (code <= 0) return std::make_exception_ptr(std::runtime_error(detail));
  return std::make_exception_ptr(std::system_error(code, std::generic_category(), detail));
}

// Opens `path` as a 7z archive. A file that cannot be read raises the system
// error; a file that is not a 7z archive raises "Is not archive".
Reader Open(const std::string& path, Source& source) {
  if (!source.file.open(std::filesystem::u8path(path), std::ios_base::in | std::ios_base::binary)) {
    int code = errno != 0 ? errno : ENOENT;
    throw std::system_error(code, std::generic_category(), path);
  }
  Reader reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_format_7zip(reader.get());
  archive_read_set_read_callback(reader.get(), ReadSource);
  archive_read_set_seek_callback(reader.get(), SeekSource);
  archive_read_set_skip_callback(reader.get(), SkipSource);
  archive_read_set_callback_data(reader.get(), &source);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    // libarchive reports an unknown format with EILSEQ (its
    // ARCHIVE_ERRNO_FILE_FORMAT, not exported by its header).
    if (archive_errno(reader.get()) == EILSEQ) {
      throw std::system_error(kIsNotArchive, w7zip_category(), path);
    }
    int code = archive_errno(reader.get());
    const char* text = archive_error_string(reader.get());
    throw std::system_error(code > 0 ? code : EIO, std::generic_category(),
                            path + ": " + (text ? text : "cannot open"));
  }
  return reader;
}

// A failed header read: the archive's directory is damaged.
[[noreturn]] void ThrowHeaderError(archive* a, const std::string& path) {
  int result = ReadResult(a);
  if (result == kDataError) result = kHeadersError;
  throw std::system_error(result, w7zip_category(),
                          path + ": " + w7zip_category().message(result));
}

// What the first pass learns of the archive's directory.
struct Directory {
  uint64_t total = 0;              // unpacked bytes of the regular files
  std::vector<uint64_t> sizes;     // per item: its unpacked bytes (0 for others)
  bool independent = true;         // no links and no name twice: items can be
                                   // written in any order
};

// First pass over the directory: checks every name and link target and adds
// up the unpacked sizes. Reads no file data.
Directory Survey(const std::string& path) {
  Source source;
  Reader reader = Open(path, source);
  Directory dir;
  std::set<std::string> names;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    std::string name = EntryName(entry);
    if (!internal::IsSafeItemPath(name)) ThrowUnsafe(name);
    if (const char* link = archive_entry_symlink_utf8(entry)) {
      if (!internal::IsSafeLinkTarget(name, link)) ThrowUnsafe(name);
      dir.independent = false;
    }
    if (const char* link = archive_entry_hardlink_utf8(entry)) {
      if (!internal::IsSafeItemPath(link)) ThrowUnsafe(name);
      dir.independent = false;
    }
    if (dir.independent && !names.insert(Lower(name)).second) dir.independent = false;
    uint64_t size = 0;
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
      size = static_cast<uint64_t>(archive_entry_size(entry));
    }
    dir.total += size;
    dir.sizes.push_back(size);
  }
  if (r != ARCHIVE_EOF) ThrowHeaderError(reader.get(), path);
  return dir;
}

std::string PrepareDestination(const std::string& destination) {
  namespace fs = std::filesystem;
  fs::path dir = fs::u8path(destination);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::system_error(ec, destination);
  // Without links or ".." in the destination itself, the engine's check for
  // links along each item's path covers exactly the part below it.
  fs::path canonical = fs::weakly_canonical(dir, ec);
  if (ec) throw std::system_error(ec, destination);
  std::string result = canonical.u8string();
  while (result.size() > 1 && (result.back() == '/' || result.back() == '\\')) result.pop_back();
  return result;
}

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
// failure deletes its item's file on the writer thread.
class DiskPipeline {
 public:
  enum class Kind { kHeader, kData, kFinish, kDiscard, kClose };
  struct Job {
    Kind kind = Kind::kData;
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry{nullptr, archive_entry_free};
    std::string name;
    std::vector<char> data;
    la_int64_t offset = 0;
  };

  DiskPipeline(archive* writer, std::string root)
      : writer_(writer), root_(std::move(root)), thread_([this] { Run(); }) {}
  ~DiskPipeline() { Finish(); }
  DiskPipeline(const DiskPipeline&) = delete;
  DiskPipeline& operator=(const DiskPipeline&) = delete;

  // The next item: `entry` (a copy is kept) with its full path set, and its
  // name below the destination for messages and for deleting it.
  bool Header(archive_entry* entry, const std::string& name) {
    Job job;
    job.kind = Kind::kHeader;
    job.entry.reset(archive_entry_clone(entry));
    if (!job.entry) throw std::bad_alloc();
    job.name = name;
    item_open_ = true;
    item_size_ = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                     ? static_cast<uint64_t>(archive_entry_size(entry))
                     : 0;
    return Push(std::move(job));
  }

  // Data of the current item at `offset`. Contiguous blocks are gathered
  // into one write of up to kWriteBlock bytes.
  bool Data(const void* block, size_t size, la_int64_t offset) {
    if (size == 0) return true;
    if (!gather_.data.empty() &&
        gather_.offset + static_cast<la_int64_t>(gather_.data.size()) != offset) {
      if (!Flush()) return false;
    }
    if (gather_.data.empty()) {
      gather_.kind = Kind::kData;
      gather_.offset = offset;
      // A small item gets a buffer of its own size; a large one a
      // full-sized buffer that is used again for the next blocks.
      const uint64_t rest = item_size_ > static_cast<uint64_t>(offset)
                                ? item_size_ - static_cast<uint64_t>(offset)
                                : 0;
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(rest, kWriteBlock));
      gather_.data = TakeBuffer(std::max(size, wanted));
    }
    const char* bytes = static_cast<const char*>(block);
    gather_.data.insert(gather_.data.end(), bytes, bytes + size);
    return gather_.data.size() < kWriteBlock || Flush();
  }

  // The current item is complete.
  bool Complete() {
    item_open_ = false;
    return Flush() && PushKind(Kind::kFinish);
  }

  // The current item is damaged or cut short: what was written of it is
  // deleted.
  bool Discard() {
    item_open_ = false;
    return Flush() && PushKind(Kind::kDiscard);
  }

  // Writes everything handed over, stops the thread and returns the writer
  // thread's failure (null when there was none). An item left open (the
  // decoding side stopped inside it) is deleted. Safe to call more than once.
  std::exception_ptr Finish() {
    if (thread_.joinable()) {
      if (item_open_) Discard();
      Flush();
      PushKind(Kind::kClose);
      thread_.join();
    }
    return failure_;
  }

 private:
  static constexpr size_t kWriteBlock = 1 << 20;
  static constexpr size_t kMaxInFlight = 4 * kWriteBlock;
  static constexpr size_t kMaxJobs = 4096;
  static constexpr size_t kWakeJobs = 64;

  bool Flush() {
    if (gather_.data.empty()) return true;
    Job job = std::move(gather_);
    gather_ = Job();
    return Push(std::move(job));
  }

  bool PushKind(Kind kind) {
    Job job;
    job.kind = kind;
    return Push(std::move(job));
  }

  // Queues `job`, waiting while the bound is reached. The writer thread is
  // woken once a batch worth waking it for is queued (a write block, or
  // kWakeJobs jobs), when the queue is full, and for the closing job, so
  // that many small items cost few thread switches.
  bool Push(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t size = job.data.capacity();
    auto has_room = [&] {
      return failed_ || in_flight_jobs_ == 0 ||
             (in_flight_ + size <= kMaxInFlight && in_flight_jobs_ < kMaxJobs);
    };
    if (!has_room()) {
      ready_ = true;
      if (writer_waiting_) has_job_.notify_one();
      reader_waiting_ = true;
      has_room_.wait(lock, has_room);
      reader_waiting_ = false;
    }
    if (failed_ && job.kind != Kind::kClose) return false;
    in_flight_ += size;
    ++in_flight_jobs_;
    queued_ += size;
    jobs_.push_back(std::move(job));
    if (queued_ >= kWriteBlock || jobs_.size() >= kWakeJobs || jobs_.back().kind == Kind::kClose) {
      ready_ = true;
    }
    const bool wake = ready_ && writer_waiting_;
    lock.unlock();
    if (wake) has_job_.notify_one();
    return true;
  }

  std::vector<char> TakeBuffer(size_t capacity) {
    std::vector<char> buffer;
    if (capacity >= kWriteBlock) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    buffer.clear();
    buffer.reserve(capacity);
    return buffer;
  }

  void Run() {
    std::string name;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writer_waiting_ = true;
        has_job_.wait(lock, [&] { return ready_ && !jobs_.empty(); });
        writer_waiting_ = false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        queued_ -= job.data.capacity();
        if (jobs_.empty()) ready_ = false;
      }
      if (job.kind == Kind::kClose) return;
      if (job.kind == Kind::kHeader) name = job.name;
      if (!failed_flag_) {
        try {
          Write(job, name);
        } catch (...) {
          Fail(std::current_exception());
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      in_flight_ -= job.data.capacity();
      --in_flight_jobs_;
      // The full-sized buffers in use at once are few (the bound on bytes in
      // flight), and all of them are kept for use again.
      if (job.data.capacity() >= kWriteBlock) spare_.push_back(std::move(job.data));
      if (reader_waiting_ && (in_flight_jobs_ == 0 || (in_flight_ <= kMaxInFlight / 2 &&
                                                       in_flight_jobs_ <= kMaxJobs / 2))) {
        has_room_.notify_one();
      }
    }
  }

  void Write(const Job& job, const std::string& name) {
    archive* w = writer_;
    switch (job.kind) {
      case Kind::kHeader:
        if (archive_write_header(w, job.entry.get()) < ARCHIVE_WARN) Fail(WriteError(w, name));
        break;
      case Kind::kData:
        if (archive_write_data_block(w, job.data.data(), job.data.size(), job.offset) <
            ARCHIVE_OK) {
          std::exception_ptr failure = WriteError(w, name);
          Remove(name);
          Fail(failure);
        }
        break;
      case Kind::kFinish:
        if (archive_write_finish_entry(w) < ARCHIVE_WARN) Fail(WriteError(w, name));
        break;
      case Kind::kDiscard:
        Remove(name);
        break;
      case Kind::kClose:
        break;
    }
  }

  // Closes the current item and deletes its file: the engine pads an item
  // cut short to its full size, and a damaged or half-written file must not
  // pass for a complete one.
  void Remove(const std::string& name) {
    archive_write_finish_entry(writer_);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(root_ + "/" + name), ignored);
  }

  void Fail(std::exception_ptr failure) {
    failed_flag_ = true;
    failure_ = std::move(failure);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    has_room_.notify_all();
  }

  archive* const writer_;
  const std::string root_;
  // Decoding thread only.
  Job gather_;
  bool item_open_ = false;
  uint64_t item_size_ = 0;
  // Writer thread only until joined.
  bool failed_flag_ = false;
  std::exception_ptr failure_;
  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable has_job_;
  std::condition_variable has_room_;
  std::deque<Job> jobs_;
  std::vector<std::vector<char>> spare_;
  size_t in_flight_ = 0;       // buffer bytes queued or being written
  size_t in_flight_jobs_ = 0;  // jobs queued or being written
  size_t queued_ = 0;          // buffer bytes queued
  bool ready_ = false;         // the queue is worth waking the writer for
  bool writer_waiting_ = false;
  bool reader_waiting_ = false;
  bool failed_ = false;
  std::thread thread_;
};

// How a range of items reports progress and learns that it is to stop.
class RangeControl {
 public:
  virtual ~RangeControl() = default;
  // An item is next; true when the run is to stop before it (asked after
  // the range's callback, which asks the caller's cancel callable if any).
  virtual bool BeforeItem() = 0;
  // `size` more bytes were handed to the disk; true when the run is to stop.
  virtual bool Advance(uint64_t size) = 0;
};

// Unpacks the items [first, last) of the archive (numbered in directory
// order) below `root` with a reader, a disk writer and a writer thread of its
// own. The items before `first` are passed over without reading their data;
// the engine decodes them only when they share a solid block with `first`.
// Returns true when `control` stopped the run. A damaged item is recorded in
// `callback` and raised, as is a failure of the disk side (the item cut short
// is deleted either way).
bool ExtractRange(const std::string& archive_path, const std::string& root, size_t first,
                  size_t last, ExtractCallback& callback, RangeControl& control) {
  Source source;
  Reader reader = Open(archive_path, source);
  Writer writer(archive_write_disk_new());
  if (!writer) throw std::bad_alloc();
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  bool cancelled = false;
  // A failure while decoding; the items handed over before it are still
  // written, and a failure of the disk side among them comes first.
  std::exception_ptr failure;
  std::exception_ptr disk_failure;
  {
    DiskPipeline disk(writer.get(), root);
    try {
      archive_entry* entry = nullptr;
      bool disk_ok = true;
      for (size_t index = 0; index < last && !cancelled && disk_ok; ++index) {
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) ThrowHeaderError(reader.get(), archive_path);
        if (index < first) continue;
        const std::string name = EntryName(entry);
        if (callback.PrepareOperation(name) || control.BeforeItem()) {
          cancelled = true;
          break;
        }
        // Checked again: the directory read now must be the one surveyed.
        if (!internal::IsSafeItemPath(name)) ThrowUnsafe(name);
        archive_entry_set_pathname_utf8(entry, (root + "/" + name).c_str());
        if (const char* link = archive_entry_hardlink_utf8(entry)) {
          if (!internal::IsSafeItemPath(link)) ThrowUnsafe(name);
          archive_entry_set_hardlink_utf8(entry, (root + "/" + link).c_str());
        }
        if (const char* link = archive_entry_symlink_utf8(entry)) {
          if (!internal::IsSafeLinkTarget(name, link)) ThrowUnsafe(name);
        }
        if (!disk.Header(entry, name)) break;

        uint64_t item_written = 0;
        if (archive_entry_filetype(entry) == AE_IFREG) {
          for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int rr = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (rr == ARCHIVE_EOF) break;
            if (rr != ARCHIVE_OK && rr != ARCHIVE_WARN) {
              callback.SetOperationResult(ReadResult(reader.get()));
              disk.Discard();
              callback.ThrowIfFailed();
            }
            if (!disk.Data(block, size, offset)) {
              disk_ok = false;
              break;
            }
            if (rr == ARCHIVE_WARN) {
              // A block is handed over with the warning that its item is
              // damaged (a checksum that does not match once the item's end
              // is reached).
              callback.SetOperationResult(ReadResult(reader.get()));
              disk.Discard();
              callback.ThrowIfFailed();
            }
            item_written += size;
            if (control.Advance(size)) {
              cancelled = true;
              break;
            }
          }
        }
        if (!disk_ok) break;
        if (cancelled && archive_entry_filetype(entry) == AE_IFREG &&
            item_written < static_cast<uint64_t>(archive_entry_size(entry))) {
          disk.Discard();
          break;
        }
        if (!disk.Complete()) break;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    disk_failure = disk.Finish();
  }
  if (disk_failure) std::rethrow_exception(disk_failure);
  if (failure) std::rethrow_exception(failure);
  // Applies the deferred folder times; a failure there is no loss of data.
  archive_write_close(writer.get());
  return cancelled;
}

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

std::atomic<unsigned> g_max_workers{0};  // 0: the machine's processor count
std::atomic<uint64_t> g_bytes_per_worker{32ull << 20};

// The first item of each of `workers` ranges of about equal unpacked size,
// and the end; fewer ranges when items are too few or too large. With the
// items' solid blocks known (`blocks`, one per item), ranges start only where
// a block starts, so that no reader decodes data it does not write.
std::vector<size_t> SplitRanges(const Directory& dir, unsigned workers,
                                const std::vector<int>& blocks) {
  const bool aligned = blocks.size() == dir.sizes.size();
  // Candidate starts and the bytes before each.
  std::vector<std::pair<size_t, uint64_t>> starts;
  uint64_t done = 0;
  int last_block = -1;
  for (size_t i = 0; i < dir.sizes.size(); ++i) {
    if (i > 0 && (!aligned || (blocks[i] >= 0 && blocks[i] != last_block))) {
      starts.emplace_back(i, done);
    }
    if (aligned && blocks[i] >= 0) last_block = blocks[i];
    done += dir.sizes[i];
  }
  std::vector<size_t> bounds{0};
  size_t from = 0;
  for (unsigned k = 1; k < workers; ++k) {
    const uint64_t target = dir.total / workers * k;
    auto distance = [target](uint64_t at) { return at > target ? at - target : target - at; };
    size_t best = starts.size();
    for (size_t j = from; j < starts.size(); ++j) {
      if (best == starts.size() || distance(starts[j].second) < distance(starts[best].second)) {
        best = j;
      }
    }
    if (best == starts.size()) break;
    bounds.push_back(starts[best].first);
    from = best + 1;
  }
  bounds.push_back(dir.sizes.size());
  // A range without data is no use.
  std::vector<size_t> useful{0};
  for (size_t k = 1; k < bounds.size(); ++k) {
    uint64_t bytes = 0;
    for (size_t i = useful.back(); i < bounds[k]; ++i) bytes += dir.sizes[i];
    if (bytes > 0 || k + 1 == bounds.size()) useful.push_back(bounds[k]);
  }
  return useful;
}

}  // namespace

void Extract(const std::string& archive_path, const std::string& destination,
             const ProgressCallback& progress, const CancelCallback& cancel) {
  ExtractCallback callback(progress, cancel);
  const Directory dir = Survey(archive_path);
  if (dir.sizes.empty()) {
    callback.ThereAreNoFiles();
    callback.ThrowIfFailed();
  }
  const std::string root = PrepareDestination(destination);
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
  const std::vector<size_t> bounds =
      dir.independent && workers > 1
          ? SplitRanges(dir, workers, internal::ItemBlocks(archive_path))
          : std::vector<size_t>{};
  if (bounds.size() < 3) {
    SequentialControl control(callback, total);
    const bool cancelled =
        ExtractRange(archive_path, root, 0, dir.sizes.size(), callback, control);
    if (!cancelled) callback.SetCompleted(control.completed());
    callback.ThrowIfFailed();
    return;
  }

  SharedState state;
  const size_t ranges = bounds.size() - 1;
  std::vector<std::exception_ptr> failures(ranges);
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = ranges;
  for (size_t k = 0; k < ranges; ++k) {
    threads.emplace_back([&, k] {
      SharedControl control(state, k);
      try {
        ExtractCallback range_callback(nullptr, nullptr);
        ExtractRange(archive_path, root, bounds[k], bounds[k + 1], range_callback, control);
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
