#include "archive/growing_archive.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace w7zip {

namespace {

uint64_t LittleEndian64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::mutex g_registry_mutex;
std::map<std::string, GrowingArchive*>& Registry() {
  static std::map<std::string, GrowingArchive*> registry;
  return registry;
}

}  // namespace

bool DirectoryStart(const unsigned char (&start_header)[32], uint64_t archive_size,
                    uint64_t* first) {
  static const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (std::memcmp(start_header, kSignature, sizeof kSignature) != 0) return false;
  if (lzma_crc32(start_header + 12, 20, 0) != LittleEndian32(start_header + 8)) return false;
  const uint64_t offset = LittleEndian64(start_header + 12);
  const uint64_t size = LittleEndian64(start_header + 20);
  // The directory lies after the start header and ends where the archive
  // ends; anything else (an empty directory, bytes after it) is not read
  // while it downloads.
  if (archive_size < 32 || size == 0 || size > archive_size - 32) return false;
  if (offset != archive_size - 32 - size) return false;
  *first = 32 + offset;
  return true;
}

GrowingArchive::GrowingArchive(std::string path, std::string tail_path, uint64_t tail_start,
                               uint64_t size)
    : path_(std::move(path)),
      tail_path_(std::move(tail_path)),
      tail_start_(std::min(tail_start, size)),
      size_(size) {}

void GrowingArchive::SetAvailable(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (complete_ || failed_) return;
    if (bytes < available_ && taken_ > bytes) diverged_ = true;
    // The last byte before the directory waits for Complete.
    available_ = std::min(bytes, tail_start_ > 0 ? tail_start_ - 1 : 0);
  }
  changed_.notify_all();
}

void GrowingArchive::Complete() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    complete_ = true;
  }
  changed_.notify_all();
}

void GrowingArchive::Fail() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (complete_) return;
    failed_ = true;
  }
  changed_.notify_all();
}

bool GrowingArchive::Diverged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return diverged_;
}

int64_t GrowingArchive::WaitReadable(uint64_t offset, bool* from_tail) {
  *from_tail = false;
  if (offset >= size_) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (complete_) return static_cast<int64_t>(size_ - offset);
  if (offset >= tail_start_) {
    *from_tail = true;
    return static_cast<int64_t>(size_ - offset);
  }
  changed_.wait(lock, [&] { return complete_ || failed_ || diverged_ || offset < available_; });
  if (complete_) return static_cast<int64_t>(size_ - offset);
  if (failed_ || diverged_) return -1;
  taken_ = std::max(taken_, available_);
  return static_cast<int64_t>(available_ - offset);
}

ScopedGrowingArchive::ScopedGrowingArchive(GrowingArchive& archive) : archive_(archive) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  if (!Registry().emplace(archive.path(), &archive).second) {
    throw std::logic_error("an archive is registered twice: " + archive.path());
  }
}

ScopedGrowingArchive::~ScopedGrowingArchive() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry().erase(archive_.path());
}

namespace internal {

GrowingArchive* FindGrowingArchive(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto found = Registry().find(path);
  return found == Registry().end() ? nullptr : found->second;
}

}  // namespace internal
}  // namespace w7zip
