#include "net/hashed_file.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/string_util.h"
#include "platform/crypto.h"
#include "platform/folders.h"

namespace lzelvo_setup {

// Hashes the first `target` bytes of a file as they are written, reading
// them back on its own thread. Each Restart begins again from byte 0 (the
// file was emptied or replaced).
class FileHasher {
 public:
  explicit FileHasher(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FileHasher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // The file now holds `target` bytes from byte 0 (no bytes were replaced).
  void Advance(std::uint64_t target) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target_ = target;
    }
    wake_.notify_all();
  }

  // The file was emptied or its bytes replaced; it now holds `target` bytes.
  void Restart(std::uint64_t target) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      target_ = target;
      failed_ = false;
    }
    wake_.notify_all();
  }

  // Waits until every byte up to the target is hashed; the lowercase hex
  // digest, or "" when the file could not be read back.
  std::string Digest() {
    std::unique_lock<std::mutex> lock(mutex_);
    digest_wanted_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] {
      return failed_ || (hashed_generation_ == generation_ && hashed_ == target_);
    });
    digest_wanted_ = false;
    if (failed_) return std::string();
    Sha256Digest digest;
    if (!sha_.Digest(&digest)) return std::string();
    return ToHex(digest.data(), digest.size());
  }

 private:
  void Run() {
    std::vector<char> buffer(kHashRead);
    std::ifstream in;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A batch at a time while the file grows (few wake-ups, long reads);
      // everything once the digest is wanted.
      wake_.wait(lock, [this] {
        return stop_ || hashed_generation_ != generation_ ||
               (!failed_ && hashed_ < target_ &&
                (target_ - hashed_ >= kHashBatch || digest_wanted_));
      });
      if (stop_) return;
      if (hashed_generation_ != generation_) {
        hashed_generation_ = generation_;
        hashed_ = 0;
        in.close();
        in.clear();
        if (!sha_.Reset()) failed_ = true;
        if (hashed_ == target_) done_.notify_all();
        continue;
      }
      const std::uint64_t generation = generation_;
      const std::uint64_t from = hashed_;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), target_ - hashed_));
      lock.unlock();
      // Read outside the lock: the writer goes on meanwhile.
      bool read_ok = true;
      if (!in.is_open()) {
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(FileSystemPath(path_), std::ios::in | std::ios::binary);
        if (in) in.seekg(static_cast<std::streamoff>(from));
      }
      in.read(buffer.data(), static_cast<std::streamsize>(want));
      read_ok = in.gcount() == static_cast<std::streamsize>(want);
      lock.lock();
      if (generation != generation_) continue;  // emptied meanwhile: start again
      if (!read_ok || !sha_.Update(buffer.data(), want)) {
        failed_ = true;
        in.close();
        in.clear();
      } else {
        hashed_ += want;
      }
      if (failed_ || hashed_ == target_) done_.notify_all();
    }
  }

  // Bytes read back at a time, and how many the file must have grown by
  // before the hash wakes while it is still being written.
  static constexpr std::size_t kHashRead = 2 * kFileBufferSize;
  static constexpr std::uint64_t kHashBatch = 4 * kFileBufferSize;

  const std::string path_;
  Sha256Hasher sha_;  // the hashing thread's alone until Digest
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t target_ = 0;
  std::uint64_t generation_ = 1;
  std::uint64_t hashed_generation_ = 0;
  std::uint64_t hashed_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  bool digest_wanted_ = false;
  std::thread thread_;
};

HashedFile::HashedFile(std::string path, bool hash) : path_(std::move(path)) {
  buffer_.reserve(kFileBufferSize);
  if (hash) hasher_ = std::make_unique<FileHasher>(path_);
}

HashedFile::~HashedFile() = default;

bool HashedFile::Reset() {
  // A reader of the growing file learns first that its bytes go away.
  if (on_disk_) on_disk_(0);
  file_.close();
  buffer_.clear();
  written_ = 0;
  flushed_ = 0;
  file_.pubsetbuf(nullptr, 0);
  ok_ = file_.open(FileSystemPath(path_), std::ios::out | std::ios::binary | std::ios::trunc) !=
        nullptr;
  if (hasher_) hasher_->Restart(0);
  return ok_;
}

bool HashedFile::Resume(std::uint64_t limit) {
  file_.close();
  buffer_.clear();
  written_ = 0;
  flushed_ = 0;
  ok_ = false;
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(FileSystemPath(path_), ec);
  if (ec || size == 0 || size > limit) return false;
  file_.pubsetbuf(nullptr, 0);
  ok_ = file_.open(FileSystemPath(path_), std::ios::out | std::ios::binary | std::ios::app) !=
        nullptr;
  if (!ok_) return false;
  written_ = size;
  flushed_ = size;
  if (hasher_) hasher_->Restart(size);
  if (on_disk_) on_disk_(size);
  return true;
}

bool HashedFile::Write(const char* data, std::size_t size) {
  if (!ok_) return false;
  while (size > 0) {
    const std::size_t n = std::min(size, kFileBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + n);
    data += n;
    size -= n;
    written_ += n;
    if (buffer_.size() == kFileBufferSize && !Flush()) return false;
  }
  return true;
}

bool HashedFile::Close() {
  bool flushed = file_.is_open() && Flush();
  bool closed = file_.close() != nullptr;
  return ok_ && flushed && closed;
}

std::string HashedFile::Sha256() {
  if (!hasher_) return std::string();
  if (file_.is_open()) Flush();
  return hasher_->Digest();
}

bool HashedFile::Flush() {
  if (!ok_) return false;
  if (!buffer_.empty()) {
    const auto n = static_cast<std::streamsize>(buffer_.size());
    if (file_.sputn(buffer_.data(), n) != n || file_.pubsync() != 0) {
      ok_ = false;
      return false;
    }
    buffer_.clear();
  }
  if (flushed_ != written_) {
    flushed_ = written_;
    if (hasher_) hasher_->Advance(flushed_);
    if (on_disk_) on_disk_(flushed_);
  }
  return true;
}

}  // namespace lzelvo_setup
