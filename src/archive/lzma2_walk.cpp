/*
 * Walks an LZMA2 stream's chunk headers one byte at a time and passes over the chunk data,
 * recording where decoding can start. Feed gathers a header in head_, Chunk accounts for it and
 * sets skip_ to its data bytes, and Skip or later Feed calls pass over those bytes. pending_ and
 * candidate_ hold a stored chunk that resets the dictionary until a compressed chunk decides
 * whether it starts a piece.
 */
#include "archive/lzma2_walk.h"

#include <algorithm>
#include <cstdint>

namespace w7zip {
namespace internal {

namespace {

// The bytes of the header that begins with `control`; 0 for no valid header.
size_t HeaderSize(uint8_t control) {
  // LZMA2 control bytes: 0x00 ends the stream; 0x01 and 0x02 are stored chunks with a two-byte
  // size; 0x80 and up are compressed chunks with two unpacked and two packed size bytes, plus a
  // properties byte from 0xC0. Bytes 0x03 to 0x7F are invalid.
  if (control == 0x00) return 1;
  if (control == 0x01 || control == 0x02) return 3;
  if (control >= 0xC0) return 6;
  if (control >= 0x80) return 5;
  return 0;
}

}  // namespace

Lzma2StartWalk::Lzma2StartWalk(uint64_t pack_size, uint64_t unpack_size)
    : pack_size_(pack_size), unpack_size_(unpack_size) {}

void Lzma2StartWalk::Feed(const uint8_t* data, size_t size) {
  while (size > 0 && state_ == State::kWalking) {
    if (skip_ > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(skip_, size));
      Skip(n);
      data += n;
      size -= n;
      continue;
    }
    if (packed_ >= pack_size_) {
      Damaged();  // no end marker inside the stream
      return;
    }
    head_[head_size_++] = *data++;
    --size;
    ++packed_;
    const size_t wanted = HeaderSize(head_[0]);
    if (wanted == 0) {
      Damaged();
      return;
    }
    if (head_size_ == wanted) Chunk();
  }
  NoMoreBytes();
}

void Lzma2StartWalk::Skip(uint64_t n) {
  n = std::min(n, skip_);
  skip_ -= n;
  packed_ += n;
  NoMoreBytes();
}

void Lzma2StartWalk::NoMoreBytes() {
  // Between chunks at the stream's end without its end marker.
  if (state_ == State::kWalking && skip_ == 0 && head_size_ == 0 && packed_ >= pack_size_) {
    Damaged();
  }
}

void Lzma2StartWalk::Chunk() {
  const uint8_t control = head_[0];
  const uint64_t at_packed = packed_ - head_size_;
  head_size_ = 0;
  if (control == 0x00) {
    if (pending_) starts_.push_back(candidate_);
    pending_ = false;
    // The end counts as whole only inside the packed size, with every unpacked byte accounted for
    // and a start at the stream's beginning.
    const bool whole = packed_ <= pack_size_ && unpacked_ == unpack_size_ && !starts_.empty() &&
                       starts_[0].packed == 0;
    state_ = whole ? State::kEnded : State::kDamaged;
    return;
  }
  uint64_t chunk_unpacked = 0;
  uint64_t chunk_data = 0;
  if (control < 0x80) {
    // Example: bytes 0x01 0x00 0xFF give 256 stored bytes, which are also the chunk's data.
    chunk_unpacked = (static_cast<uint64_t>(head_[1]) << 8 | head_[2]) + 1;
    chunk_data = chunk_unpacked;
    if (control == 0x01 && !pending_) {
      pending_ = true;
      candidate_ = {at_packed, unpacked_};
    }
  } else {
    // Example: control 0x81 followed by 0x00 0xFF unpacks to (1 << 16 | 0xFF) + 1 = 65792 bytes.
    chunk_unpacked = ((static_cast<uint64_t>(control & 0x1F) << 16) |
                      static_cast<uint64_t>(head_[1]) << 8 | head_[2]) +
                     1;
    chunk_data = (static_cast<uint64_t>(head_[3]) << 8 | head_[4]) + 1;
    // From 0xE0 a chunk resets the dictionary and the state with new properties, which is a start
    // by itself; 0xC0 to 0xDF resets the state with properties and turns a pending stored reset
    // into a start.
    if (control >= 0xE0) {
      starts_.push_back({at_packed, unpacked_});
    } else if (pending_ && control >= 0xC0) {
      starts_.push_back(candidate_);
    }
    pending_ = false;
  }
  if (starts_.empty() && !pending_) {
    Damaged();  // the first chunk must reset the dictionary
    return;
  }
  unpacked_ += chunk_unpacked;
  // Chunks that unpack past the block's size, or whose data reaches past the packed stream, are
  // damage.
  if (unpacked_ > unpack_size_ || chunk_data > pack_size_ - std::min(packed_, pack_size_)) {
    Damaged();
    return;
  }
  skip_ = chunk_data;
}

uint64_t Lzma2StartWalk::settled() const {
  if (state_ != State::kWalking) return UINT64_MAX;
  // A pending candidate may still become a start, so nothing at or past its offset is settled yet.
  return pending_ ? candidate_.unpacked : unpacked_;
}

}  // namespace internal
}  // namespace w7zip
