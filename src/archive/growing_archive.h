// An archive that is unpacked while it is still being downloaded.
//
// A 7z archive keeps its directory at its end: the download fetches that
// part first into a file of its own (the tail), then the archive from byte 0
// into the archive file. Registered for the archive's path
// (ScopedGrowingArchive), it makes every reader that w7zip opens for that
// path read the tail from the tail file and the rest from the archive file,
// waiting for bytes the download has not written yet. A reader never sees
// the last byte before the tail until the whole archive is checked
// (Complete), so no extraction can finish with an archive that later fails
// its check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "archive/seven_zip_blocks.h"

namespace w7zip {

// Where the directory of a 7z archive lies, from the archive's first 32
// bytes (its start header) and its size: [first, archive_size). False when
// the bytes are no 7z start header (signature, CRC) or the directory does
// not lie inside the archive after the start header.
bool DirectoryStart(const unsigned char (&start_header)[32], uint64_t archive_size,
                    uint64_t* first);

// Where the directory begins once its record is known: `record` holds the
// archive's bytes [record_first, end), record_first as DirectoryStart gives
// it. A directory packed with a coder (7-Zip's default) keeps its packed
// streams before the record, where the download would reach them last; they
// are part of the directory to fetch first. Sets *first to record_first for a
// plain directory, to the packed streams' start for a packed one. False when
// the packed streams do not lie between the start header and the record.
bool PackedDirectoryStart(const std::string& record, uint64_t record_first, uint64_t* first);

class GrowingArchive {
 public:
  // `path`: the archive file, written from byte 0 by the download;
  // `tail_path`: the archive's bytes [tail_start, size).
  GrowingArchive(std::string path, std::string tail_path, uint64_t tail_start, uint64_t size);

  // The archive file holds `bytes` from byte 0. A smaller count than before
  // means the file was emptied or replaced: bytes readers already took may
  // differ, so the readers fail (Diverged).
  void SetAvailable(uint64_t bytes);
  // The whole archive is in the archive file and checked.
  void Complete();
  // The download ended without a checked archive: readers fail.
  void Fail();

  // The archive's bytes [first, first + size) are in `file` from its first
  // byte: readers take them from there, whatever the download does. For an
  // archive of which only some parts are fetched (a repair's blocks): with
  // Fail() called, a read outside the pieces and the tail fails instead of
  // waiting. Add every piece before the archive is registered.
  void AddPiece(uint64_t first, uint64_t size, std::string file);
  struct Piece {
    uint64_t first = 0;
    uint64_t size = 0;
    std::string file;
  };
  // The number of the piece holding byte `offset`, or -1.
  int PieceAt(uint64_t offset) const;
  const Piece& piece(int number) const { return pieces_[static_cast<size_t>(number)]; }

  // True once SetAvailable went back after a reader had taken bytes.
  bool Diverged() const;

  const std::string& path() const { return path_; }
  const std::string& tail_path() const { return tail_path_; }
  uint64_t size() const { return size_; }

  // For the readers: waits until byte `offset` can be read. Returns the
  // count of bytes readable from `offset` on and whether they come from the
  // tail file; 0 at the end of the archive; -1 when the archive failed, or
  // when `give_up` (may be null) is set and Wake() called.
  int64_t WaitReadable(uint64_t offset, bool* from_tail,
                       const std::atomic<bool>* give_up = nullptr);
  // Wakes the waiting readers, so that those whose `give_up` is set return.
  void Wake();
  uint64_t tail_start() const { return tail_start_; }

 private:
  const std::string path_;
  const std::string tail_path_;
  const uint64_t tail_start_;
  const uint64_t size_;
  std::vector<Piece> pieces_;  // fixed before the archive is registered
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t available_ = 0;  // bytes from 0 readers may take
  uint64_t taken_ = 0;      // furthest byte from 0 handed to a reader
  bool complete_ = false;
  bool failed_ = false;
  bool diverged_ = false;
};

// One reader's files of a growing archive (the archive file and the tail
// file, each opened on first use), read at any position.
class GrowingArchiveReader {
 public:
  // ReadAt's results besides a count of bytes.
  static constexpr int64_t kDownloadFailed = -1;
  static constexpr int64_t kUnreadable = -2;

  explicit GrowingArchiveReader(GrowingArchive& archive) : archive_(archive) {}

  // Waits for the bytes at `position`, then reads up to `max` of them into
  // `out`: the count read, 0 at the end of the archive, kDownloadFailed when
  // the download ended without the archive (or the wait was given up, as
  // WaitReadable says), kUnreadable (naming the file in *unreadable when
  // given) when a file gives fewer bytes than it should.
  int64_t ReadAt(uint64_t position, char* out, size_t max, std::string* unreadable = nullptr,
                 const std::atomic<bool>* give_up = nullptr);

  GrowingArchive& archive() const { return archive_; }

 private:
  GrowingArchive& archive_;
  std::ifstream file_;
  std::ifstream tail_;
  std::vector<std::ifstream> pieces_;  // per piece, opened on first use
};

// While it lives, readers of `archive.path()` opened by w7zip read through
// `archive`. One registration a path.
class ScopedGrowingArchive {
 public:
  explicit ScopedGrowingArchive(GrowingArchive& archive);
  ~ScopedGrowingArchive();
  ScopedGrowingArchive(const ScopedGrowingArchive&) = delete;
  ScopedGrowingArchive& operator=(const ScopedGrowingArchive&) = delete;

 private:
  GrowingArchive& archive_;
};

namespace internal {

// The archive registered for `path`, or null.
GrowingArchive* FindGrowingArchive(const std::string& path);

// ItemBlocks of an archive still arriving, its start header and directory
// read through its waiting reads (the start header waits for the download's
// first bytes). Empty as ItemBlocks, and when the download fails first.
std::vector<int> GrowingItemBlocks(GrowingArchive& archive);
// ReadLayout of an archive still arriving, read the same way.
Layout GrowingLayout(GrowingArchive& archive);

// ReadLayout of a growing archive, read the same way.
Layout GrowingLayout(GrowingArchive& archive);

}  // namespace internal
}  // namespace w7zip
