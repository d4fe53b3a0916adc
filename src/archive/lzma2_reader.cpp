/*
 * Decodes one LZMA2 block with liblzma's raw decoder, starting from a start point's packed and
 * unpacked offsets. Packed bytes come either from the archive file or through a
 * GrowingArchiveReader that waits for the download. ReadInto and Read pull decoded bytes, calling
 * Step until the decoder gives at least one; Step refills in_ through ReadPacked when its input
 * runs out. position_ counts unpacked bytes from the block's start, so reads stop at the block's
 * unpacked size, and End then checks that the end marker follows.
 */
#include "archive/lzma2_reader.h"

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "archive/archive_error.h"
#include "platform/folders.h"

namespace w7zip {
namespace internal {

// packed_left_ is clamped, so a start point past the block's packed size leaves nothing to read
// instead of wrapping around.
Lzma2Reader::Lzma2Reader(const std::string& archive_path, const FolderData& folder,
                         const Lzma2Start& start, GrowingArchive* growing)
    : next_packed_(folder.pack_offset + start.packed),
      packed_left_(folder.pack_size - std::min(start.packed, folder.pack_size)),
      position_(start.unpacked),
      unpack_size_(folder.unpack_size),
      in_(kInput) {
  if (growing) {
    growing_ = std::make_unique<GrowingArchiveReader>(*growing);
  } else {
    file_.open(lzelvo_setup::FileSystemPath(archive_path), std::ios::binary);
    if (!file_) {
      const int code = errno != 0 ? errno : EIO;
      throw std::system_error(code, std::generic_category(), archive_path);
    }
    file_.seekg(static_cast<std::streamoff>(next_packed_));
  }

  lzma_options_lzma options{};
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const uint8_t props = folder.lzma2_props;
  // lzma_properties_decode allocates the options it fills; they are copied into the local options
  // and freed, and the decoder is set up from that copy.
  lzma_ret r = lzma_properties_decode(&filters[0], nullptr, &props, 1);
  if (r == LZMA_OK) {
    // A dictionary larger than the whole block decodes the same; the
    // decoder allocates what the properties name, so it is cut to that.
    options = *static_cast<lzma_options_lzma*>(filters[0].options);
    free(filters[0].options);
    // Example: properties naming a 64 MiB dictionary for a 1 MiB block give a 1 MiB dictionary; a
    // 1000-byte block gets LZMA_DICT_SIZE_MIN.
    options.dict_size = static_cast<uint32_t>(std::min<uint64_t>(
        options.dict_size, std::max<uint64_t>(folder.unpack_size, LZMA_DICT_SIZE_MIN)));
    filters[0].options = &options;
    r = lzma_raw_decoder(&stream_, filters);
  }
  if (r != LZMA_OK) {
    // A lack of memory is reported as damaged data; any other refusal is reported as an
    // unsupported method.
    throw Lzma2Failure(r == LZMA_MEM_ERROR ? kDataError : kUnsupportedMethod,
                       "LZMA2 decoder refused the block");
  }
}

Lzma2Reader::~Lzma2Reader() { lzma_end(&stream_); }

size_t Lzma2Reader::Read(const uint8_t** data, size_t max) {
  // Only for bytes decoded to be dropped or copied: sized on first use.
  if (out_.empty()) out_.resize(kOutput);
  const size_t got = ReadInto(out_.data(), std::min(max, out_.size()));
  *data = out_.data();
  return got;
}

size_t Lzma2Reader::ReadInto(uint8_t* out, size_t max) {
  // Clamped to the unpacked bytes left, so decoding never runs past the block's size; when nothing
  // is left the call raises instead of returning 0.
  if (max > unpack_size_ - std::min(position_, unpack_size_)) {
    max = static_cast<size_t>(unpack_size_ - std::min(position_, unpack_size_));
  }
  if (max == 0) throw Lzma2Failure(kDataError, "read past the end of the block");
  stream_.next_out = out;
  stream_.avail_out = max;
  // Loops until the decoder has written at least one byte.
  while (stream_.avail_out == max) {
    if (finished_) throw Lzma2Failure(kDataError, "the block ends before its size");
    Step();
  }
  const size_t got = max - stream_.avail_out;
  position_ += got;
  return got;
}

void Lzma2Reader::End() {
  uint8_t extra = 0;
  while (!finished_) {
    // A one-byte output window lets the decoder reach the end marker; a byte written there means
    // data beyond the unpacked size.
    stream_.next_out = &extra;
    stream_.avail_out = 1;
    Step();
    if (stream_.avail_out == 0) throw Lzma2Failure(kDataError, "data after the block's end");
  }
}

void Lzma2Reader::Step() {
  if (stream_.avail_in == 0 && packed_left_ > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(in_.size(), packed_left_));
    const size_t got = ReadPacked(want);
    if (got == 0) throw Lzma2Failure(kUnexpectedEnd, "unexpected end of the archive");
    packed_left_ -= got;
    stream_.next_in = in_.data();
    stream_.avail_in = got;
  }
  const lzma_ret r =
      lzma_code(&stream_, stream_.avail_in == 0 && packed_left_ == 0 ? LZMA_FINISH : LZMA_RUN);
  if (r == LZMA_STREAM_END) {
    finished_ = true;
  } else if (r == LZMA_BUF_ERROR) {
    throw Lzma2Failure(kUnexpectedEnd, "unexpected end of the data");
  } else if (r != LZMA_OK) {
    throw Lzma2Failure(kDataError, "damaged data");
  }
}

size_t Lzma2Reader::ReadPacked(size_t max) {
  if (growing_) {
    const int64_t got = growing_->ReadAt(next_packed_, reinterpret_cast<char*>(in_.data()), max);
    // A failed download raises here; any other result of 0 or less counts as the archive's end,
    // which Step reports as unexpected.
    if (got == GrowingArchiveReader::kDownloadFailed) {
      throw Lzma2Failure(kUnexpectedEnd, "the download of the archive ended without it");
    }
    if (got <= 0) return 0;
    next_packed_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
  file_.read(reinterpret_cast<char*>(in_.data()), static_cast<std::streamsize>(max));
  const size_t got = static_cast<size_t>(file_.gcount());
  next_packed_ += got;
  return got;
}

void Lzma2Reader::Skip(uint64_t n) {
  while (n > 0) {
    const uint8_t* data = nullptr;
    // Each Read returns at least one byte, so the loop always makes progress.
    n -= Read(&data, static_cast<size_t>(std::min<uint64_t>(n, kOutput)));
  }
}

}  // namespace internal
}  // namespace w7zip
