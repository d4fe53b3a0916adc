// Decoding of one LZMA2 solid block of a 7z archive from any of its start
// points (seven_zip_blocks.h), so that readers on several threads can decode
// the independent pieces of one block at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <lzma.h>

#include "archive/growing_archive.h"
#include "archive/seven_zip_blocks.h"

namespace w7zip {
namespace internal {

// The block's data cannot be decoded; `result` is the item result that names
// why (kDataError, kUnexpectedEnd, kUnsupportedMethod).
struct Lzma2Failure : std::runtime_error {
  Lzma2Failure(int result, const std::string& text) : std::runtime_error(text), result(result) {}
  int result;
};

class Lzma2Reader {
 public:
  // Opens `archive_path` (UTF-8) and positions the decoder at `start` of the
  // block `folder`. Raises std::system_error when the archive cannot be
  // opened, Lzma2Failure when the decoder refuses the block's properties.
  // With `growing` (may be null), the archive's bytes are read through it,
  // each read waiting for the download to bring them.
  Lzma2Reader(const std::string& archive_path, const FolderData& folder, const Lzma2Start& start,
              GrowingArchive* growing = nullptr);
  ~Lzma2Reader();
  Lzma2Reader(const Lzma2Reader&) = delete;
  Lzma2Reader& operator=(const Lzma2Reader&) = delete;

  // Where the next byte decoded lies in the block's unpacked stream.
  uint64_t position() const { return position_; }
  // The block's unpacked size.
  uint64_t size() const { return unpack_size_; }

  // Decodes up to `max` (> 0) next bytes into a buffer of its own and points
  // `data` at them; the bytes stay valid until the next call. Returns how
  // many (at least one). Raises Lzma2Failure when the data is damaged or
  // ends before the block's unpacked size.
  size_t Read(const uint8_t** data, size_t max);

  // The same into `out`, which takes up to `max` (> 0) bytes.
  size_t ReadInto(uint8_t* out, size_t max);

  // Once every unpacked byte is read: reads on to the stream's end marker
  // (for an archive still arriving, the byte held back until it is
  // checked). Raises Lzma2Failure when the stream does not end there.
  void End();

  // Decodes and drops the next `n` bytes.
  void Skip(uint64_t n);

 private:
  static constexpr size_t kInput = 1 << 18;
  static constexpr size_t kOutput = 1 << 18;

  // One call of the decoder, with input read first when it has none left.
  // Raises as Read.
  void Step();
  // Reads up to `max` next packed bytes into in_; 0 at the archive's end.
  size_t ReadPacked(size_t max);

  std::ifstream file_;
  std::unique_ptr<GrowingArchiveReader> growing_;
  uint64_t next_packed_;  // archive offset of the next packed byte to read
  lzma_stream stream_ = LZMA_STREAM_INIT;
  uint64_t packed_left_;  // bytes of the packed stream not yet read from the file
  uint64_t position_;
  uint64_t unpack_size_;
  bool finished_ = false;  // the decoder has seen the end of the stream
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
};

}  // namespace internal
}  // namespace w7zip
