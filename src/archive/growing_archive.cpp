/*
 * Lets readers unpack a 7z archive while a download is still writing it. It finds the directory
 * from the start header, so the directory can be fetched first. Reads are served from registered
 * pieces, the tail file or the archive file, waiting on a mutex and condition variable until the
 * download has written the bytes. SetAvailable, Complete and Fail change the shared state and wake
 * waiters, and WaitReadable is where readers block. A process-wide registry maps a path to its
 * GrowingArchive while a ScopedGrowingArchive lives. GrowingBuffer wraps a reader as a
 * std::istream, so the directory parsers read through waiting reads.
 */
#include "archive/growing_archive.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "archive/seven_zip_blocks.h"
#include "platform/folders.h"

namespace w7zip {

namespace {

// Builds the value from byte 7 down, so p[0] lands in the low byte; bytes 10 00 00 00 00 00 00 00
// give 16.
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
  // The CRC32 of bytes 12 to 31 must equal the one stored at byte 8.
  if (lzma_crc32(start_header + 12, 20, 0) != LittleEndian32(start_header + 8)) return false;
  const uint64_t offset = LittleEndian64(start_header + 12);
  const uint64_t size = LittleEndian64(start_header + 20);
  // The directory lies after the start header and ends where the archive
  // ends; anything else (an empty directory, bytes after it) is not read
  // while it downloads.
  if (archive_size < 32 || size == 0 || size > archive_size - 32) return false;
  // The offset counts from the end of the start header: a 1000-byte archive with a 100-byte
  // directory needs offset 868, giving *first = 900.
  if (offset != archive_size - 32 - size) return false;
  *first = 32 + offset;
  return true;
}

bool PackedDirectoryStart(const std::string& record, uint64_t record_first, uint64_t* first) {
  const std::vector<uint8_t> bytes(record.begin(), record.end());
  uint64_t pack_pos = 0, pack_bytes = 0;
  if (!internal::PackedHeaderStreams(bytes, &pack_pos, &pack_bytes)) {
    // A plain directory, or one the readers will refuse on their own.
    *first = record_first;
    return true;
  }
  // The packed streams [32 + pack_pos, 32 + pack_pos + pack_bytes) must end by record_first,
  // written so no subtraction wraps. With pack_pos 0x10, pack_bytes 0x10 and record_first 0x40,
  // the remaining room is 0x20 - 0x10 = 0x10, so the record is accepted with *first = 0x30.
  if (record_first < 32 || pack_pos > record_first - 32 ||
      pack_bytes > record_first - 32 - pack_pos) {
    return false;
  }
  *first = 32 + pack_pos;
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
    // Once the archive is complete or failed, later counts are ignored.
    if (complete_ || failed_) return;
    // Only going back below bytes already handed out counts as divergence; shrinking to a count at
    // or above taken_ changes nothing readers saw.
    if (bytes < available_ && taken_ > bytes) diverged_ = true;
    // The last byte before the directory waits for Complete.
    available_ = std::min(bytes, tail_start_ > 0 ? tail_start_ - 1 : 0);
  }
  changed_.notify_all();
}

void GrowingArchive::Complete() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Complete and Fail exclude each other: whichever arrives first stays.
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

void GrowingArchive::AddPiece(uint64_t first, uint64_t size, std::string file) {
  pieces_.push_back({first, size, std::move(file)});
}

int GrowingArchive::PieceAt(uint64_t offset) const {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    // Written as a difference so first + size cannot overflow; the first matching piece wins.
    if (offset >= pieces_[i].first && offset - pieces_[i].first < pieces_[i].size) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool GrowingArchive::Diverged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return diverged_;
}

void GrowingArchive::Wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

int64_t GrowingArchive::WaitReadable(uint64_t offset, bool* from_tail,
                                     const std::atomic<bool>* give_up) {
  *from_tail = false;
  // Past the end returns 0 without locking, since size_ is constant.
  if (offset >= size_) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (complete_) return static_cast<int64_t>(size_ - offset);
  // Tail bytes lie whole in the tail file, so they never wait.
  if (offset >= tail_start_) {
    *from_tail = true;
    return static_cast<int64_t>(size_ - offset);
  }
  changed_.wait(lock, [&] {
    return complete_ || failed_ || diverged_ || offset < available_ || (give_up && *give_up);
  });
  if (complete_) return static_cast<int64_t>(size_ - offset);
  // A wake caused by give_up leaves offset unavailable and ends here with -1.
  if (failed_ || diverged_ || offset >= available_) return -1;
  // taken_ is what SetAvailable compares against to detect a restarted download.
  taken_ = std::max(taken_, available_);
  return static_cast<int64_t>(available_ - offset);
}

int64_t GrowingArchiveReader::ReadAt(uint64_t position, char* out, size_t max,
                                     std::string* unreadable, const std::atomic<bool>* give_up) {
  bool from_tail = false;
  const int number = position < archive_.size() ? archive_.PieceAt(position) : -1;
  // A piece's count stops at the piece's end, so one read never spans two files.
  const int64_t readable = number >= 0
                               ? static_cast<int64_t>(archive_.piece(number).first +
                                                      archive_.piece(number).size - position)
                               : archive_.WaitReadable(position, &from_tail, give_up);
  if (readable < 0) return kDownloadFailed;
  if (readable == 0) return 0;
  // Each reader grows its own stream list on first use of a piece number.
  if (number >= 0 && pieces_.size() <= static_cast<size_t>(number)) {
    pieces_.resize(static_cast<size_t>(number) + 1);
  }
  std::ifstream& in = number >= 0 ? pieces_[static_cast<size_t>(number)]
                      : from_tail ? tail_
                                  : file_;
  const std::string& name = number >= 0 ? archive_.piece(number).file
                            : from_tail ? archive_.tail_path()
                                        : archive_.path();
  const uint64_t at = number >= 0 ? position - archive_.piece(number).first
                      : from_tail ? position - archive_.tail_start()
                                  : position;
  if (!in.is_open()) {
    // The stream is made unbuffered before it is opened, so each read takes only the bytes asked
    // for at the sought position.
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(lzelvo_setup::FileSystemPath(name), std::ios::in | std::ios::binary);
  }
  // Clears the eof or fail flags left by an earlier read, without which seekg and read would do
  // nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  const auto want =
      static_cast<std::streamsize>(std::min<uint64_t>(max, static_cast<uint64_t>(readable)));
  in.read(out, want);
  // Fewer bytes than the wait promised means the file itself is short, which is reported apart
  // from a failed download.
  if (in.gcount() != want) {
    if (unreadable) *unreadable = name;
    return kUnreadable;
  }
  return want;
}

ScopedGrowingArchive::ScopedGrowingArchive(GrowingArchive& archive) : archive_(archive) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  // The registry stores a raw pointer, so the archive must outlive this object; a second
  // registration of the same path throws.
  if (!Registry().emplace(archive.path(), &archive).second) {
    throw std::logic_error("an archive is registered twice: " + archive.path());
  }
}

ScopedGrowingArchive::~ScopedGrowingArchive() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry().erase(archive_.path());
}

namespace internal {

namespace {

// A binary input stream over a growing archive: each read waits for its
// bytes and takes them from the tail file or the archive file.
class GrowingBuffer : public std::streambuf {
 public:
  explicit GrowingBuffer(GrowingArchive& archive) : reader_(archive) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int64_t got = reader_.ReadAt(next_, buffer_, sizeof buffer_);
    // Failure and give-up both show as end of stream to the parser reading through this buffer.
    if (got <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    next_ += static_cast<uint64_t>(got);
    return traits_type::to_int_type(buffer_[0]);
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // The logical position is next_ minus the bytes still unread in the buffer.
    const auto current = static_cast<off_type>(next_) - static_cast<off_type>(egptr() - gptr());
    const off_type base = dir == std::ios_base::beg ? 0
                          : dir == std::ios_base::cur
                              ? current
                              : static_cast<off_type>(reader_.archive().size());
    return seekpos(pos_type(base + off), std::ios_base::in);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    if (position < 0) return pos_type(off_type(-1));
    next_ = static_cast<uint64_t>(static_cast<off_type>(position));
    // Seeking only empties the buffer; the next underflow reads from the new position.
    setg(buffer_, buffer_, buffer_);
    return position;
  }

 private:
  GrowingArchiveReader reader_;
  uint64_t next_ = 0;  // archive offset of the byte after the buffer's end
  char buffer_[1 << 16];
};

}  // namespace

std::vector<int> GrowingItemBlocks(GrowingArchive& archive) {
  // Held on the heap because the buffer carries a 64 KiB array.
  auto buffer = std::make_unique<GrowingBuffer>(archive);
  std::istream in(buffer.get());
  return ItemBlocks(in);
}

Layout GrowingLayout(GrowingArchive& archive) {
  auto buffer = std::make_unique<GrowingBuffer>(archive);
  std::istream in(buffer.get());
  return ReadLayout(in);
}

GrowingArchive* FindGrowingArchive(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto found = Registry().find(path);
  return found == Registry().end() ? nullptr : found->second;
}

}  // namespace internal
}  // namespace w7zip
