#include "archive/disk_writer.h"

#include "archive/archive_error.h"
#include "platform/folders.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace w7zip {
namespace internal {

void WriterFree::operator()(archive* a) const { archive_write_free(a); }

Writer NewDiskWriter(bool check_links) {
  Writer writer(archive_write_disk_new());
  if (!writer) throw std::bad_alloc();
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                     (check_links ? ARCHIVE_EXTRACT_SECURE_SYMLINKS : 0));
  return writer;
}

std::string PrepareDestination(const std::string& destination) {
  namespace fs = std::filesystem;
  fs::path dir = lzelvo_setup::FileSystemPath(destination);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::system_error(ec, destination);
  fs::path canonical = fs::weakly_canonical(dir, ec);
  if (ec) throw std::system_error(ec, destination);
  std::string result = canonical.u8string();
  while (result.size() > 1 && (result.back() == '/' || result.back() == '\\')) result.pop_back();
  return result;
}

void EntryFree::operator()(archive_entry* e) const { archive_entry_free(e); }

void FolderTimes::Defer(archive_entry* entry) {
  Entry copy(archive_entry_clone(entry));
  if (!copy) throw std::bad_alloc();
  archive_entry_unset_mtime(entry);
  archive_entry_unset_atime(entry);
  archive_entry_unset_ctime(entry);
  archive_entry_unset_birthtime(entry);
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.push_back(std::move(copy));
}

void FolderTimes::Restore() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folders_.empty()) return;
  Writer writer = NewDiskWriter();
  // The folders exist: the writer keeps each and sets its times when closed.
  for (const Entry& folder : folders_) {
    if (archive_write_header(writer.get(), folder.get()) >= ARCHIVE_WARN) {
      archive_write_finish_entry(writer.get());
    }
  }
  archive_write_close(writer.get());
}

DiskPipeline::DiskPipeline(archive* writer, std::string root, bool check_folders)
    : writer_(writer),
      root_(std::move(root)),
      check_folders_(check_folders),
      thread_([this] { Run(); }) {}

bool DiskPipeline::Header(archive_entry* entry, const std::string& name) {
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

bool DiskPipeline::Data(const void* block, size_t size, int64_t offset) {
  const char* bytes = static_cast<const char*>(block);
  while (size > 0) {
    size_t room = 0;
    char* into = Room(offset, size, &room);
    if (into == nullptr) return false;
    std::memcpy(into, bytes, room);
    if (!Written(room)) return false;
    bytes += room;
    size -= room;
    offset += static_cast<int64_t>(room);
  }
  return true;
}

char* DiskPipeline::Room(int64_t offset, size_t max, size_t* room) {
  if (!gather_.data.empty() &&
      (gather_.offset + static_cast<int64_t>(gather_.data.size()) != offset ||
       gather_.data.size() == gather_.data.capacity())) {
    if (!Flush()) return nullptr;
  }
  if (gather_.data.empty()) {
    gather_.kind = Kind::kData;
    gather_.offset = offset;
    // A small item gets a buffer of its own size; a large one a
    // full-sized buffer that is used again for the next blocks.
    const uint64_t rest =
        item_size_ > static_cast<uint64_t>(offset) ? item_size_ - static_cast<uint64_t>(offset) : 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(rest, kWriteBlock));
    gather_.data = TakeBuffer(std::max<size_t>(std::min(max, kWriteBlock), wanted));
  }
  room_at_ = gather_.data.size();
  *room = std::min(max, gather_.data.capacity() - room_at_);
  // Sized to the room (its bytes left as they are): what the caller does
  // not write is cut off again by Written.
  gather_.data.resize(room_at_ + *room);
  return gather_.data.data() + room_at_;
}

bool DiskPipeline::Written(size_t n) {
  gather_.data.resize(room_at_ + std::min(n, gather_.data.size() - room_at_));
  return gather_.data.size() < kWriteBlock || Flush();
}

bool DiskPipeline::Complete() {
  item_open_ = false;
  return Flush() && PushKind(Kind::kFinish);
}

bool DiskPipeline::Discard() {
  item_open_ = false;
  return Flush() && PushKind(Kind::kDiscard);
}

std::exception_ptr DiskPipeline::Finish() {
  if (thread_.joinable()) {
    if (item_open_) Discard();
    Flush();
    PushKind(Kind::kClose);
    thread_.join();
  }
  return failure_;
}

bool DiskPipeline::Flush() {
  if (gather_.data.empty()) return true;
  Job job = std::move(gather_);
  gather_ = Job();
  return Push(std::move(job));
}

bool DiskPipeline::PushKind(Kind kind) {
  Job job;
  job.kind = kind;
  return Push(std::move(job));
}

bool DiskPipeline::Push(Job job) {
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

ByteBuffer DiskPipeline::TakeBuffer(size_t capacity) {
  ByteBuffer buffer;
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

void DiskPipeline::Run() {
  const lzelvo_setup::ScopedUtf8TextLocale utf8_names;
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
    if (reader_waiting_ && (in_flight_jobs_ == 0 ||
                            (in_flight_ <= kMaxInFlight / 2 && in_flight_jobs_ <= kMaxJobs / 2))) {
      has_room_.notify_one();
    }
  }
}

void DiskPipeline::Write(const Job& job, const std::string& name) {
  archive* w = writer_;
  switch (job.kind) {
    case Kind::kHeader:
      // A folder item's own place too: the writer would set its mode and
      // times through a link there.
      if (check_folders_) {
        CheckFolders(archive_entry_filetype(job.entry.get()) == AE_IFDIR ? name + "/" : name);
      }
      if (archive_write_header(w, job.entry.get()) < ARCHIVE_WARN) Fail(HeaderError(name));
      break;
    case Kind::kData:
      if (archive_write_data_block(w, job.data.data(), job.data.size(), job.offset) < ARCHIVE_OK) {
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

void DiskPipeline::Remove(const std::string& name) {
  archive_write_finish_entry(writer_);
  std::error_code ignored;
  std::filesystem::remove(lzelvo_setup::FileSystemPath(lzelvo_setup::JoinPath(root_, name)),
                          ignored);
}

void DiskPipeline::CheckFolders(const std::string& name) {
  // Item names use either separator.
  for (size_t end = name.find_first_of("/\\"); end != std::string::npos;
       end = name.find_first_of("/\\", end + 1)) {
    const std::string folder = name.substr(0, end);
    if (folder.empty() || real_folders_.count(folder) != 0) continue;
    const std::string path = lzelvo_setup::JoinPath(root_, folder);
    const lzelvo_setup::PathEntry entry = lzelvo_setup::GetPathEntry(path);
    // A folder still to be made: the writer makes it, a real one.
    if (entry == lzelvo_setup::PathEntry::kMissing) return;
    if (entry != lzelvo_setup::PathEntry::kFolder && end + 1 == name.size()) {
      // A folder item's own place holds a link or a file: as the writer
      // does with what stands in an item's way, it goes (never what a link
      // points to), and the writer makes the folder.
      std::error_code ignored;
      std::filesystem::remove(lzelvo_setup::FileSystemPath(path), ignored);
      return;
    }
    if (entry != lzelvo_setup::PathEntry::kFolder) {
      throw std::system_error(ELOOP, std::generic_category(),
                              name + ": cannot write through '" + folder + "', no real folder");
    }
    real_folders_.insert(folder);
  }
}

std::exception_ptr DiskPipeline::HeaderError(const std::string& name) const {
  namespace fs = std::filesystem;
  if (archive_errno(writer_) != ENOENT) return WriteError(writer_, name);
  // libarchive reports a parent folder it could not make with the errno of
  // its check afterwards (ENOENT) instead of the refusal itself (a folder
  // without write permission, a read-only disk). Making the first missing
  // folder on the item's way gives the real cause. The folders above it are
  // real folders below the destination (no links), so the attempt stays
  // inside it; should it succeed, libarchive's own report stands.
  fs::path at = lzelvo_setup::FileSystemPath(root_);
  for (const fs::path& part : lzelvo_setup::FileSystemPath(name).parent_path()) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (status.type() == fs::file_type::not_found) {
      const bool made = fs::create_directory(at, ec);
      if (ec) {
        return std::make_exception_ptr(
            std::system_error(ec, name + ": cannot create the folder '" + at.u8string() + "'"));
      }
      if (made) fs::remove(at, ec);
      break;
    }
    if (ec || status.type() != fs::file_type::directory) break;
  }
  return WriteError(writer_, name);
}

void DiskPipeline::Fail(std::exception_ptr failure) {
  failed_flag_ = true;
  failure_ = std::move(failure);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
  has_room_.notify_all();
}

}  // namespace internal
}  // namespace w7zip
