// The walk over an LZMA2 stream's chunk headers that finds where a fresh
// decoder can start, fed with the stream's bytes in order as they arrive
// (a download still writing them, or a complete block read header by
// header). It never decodes: each chunk header gives the chunk's unpacked
// and packed sizes and whether it resets the dictionary, so the walk reads
// a few bytes per chunk and passes over the chunk's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/seven_zip_blocks.h"

namespace w7zip {
namespace internal {

class Lzma2StartWalk {
 public:
  enum class State {
    kWalking,  // more bytes wanted
    kEnded,    // the end marker came and the chunks add up to the sizes
    kDamaged,  // a header no decoder accepts, or sizes that do not add up
  };

  // A stream of `pack_size` bytes that unpacks to `unpack_size` bytes, as
  // the archive's directory gives them.
  Lzma2StartWalk(uint64_t pack_size, uint64_t unpack_size);

  // The next `size` bytes of the stream, right after those fed or skipped
  // before. Bytes after the end or after damage is found are ignored.
  void Feed(const uint8_t* data, size_t size);

  // How many of the next bytes are the data of the current chunk, which the
  // walk need not see; Skip(n) passes over n <= Skippable() of them.
  uint64_t Skippable() const { return skip_; }
  void Skip(uint64_t n);

  State state() const { return state_; }
  // Bytes of the stream fed or skipped so far.
  uint64_t packed() const { return packed_; }

  // The start points found so far, in stream order, the first at {0, 0};
  // complete once state() is kEnded. A damaged stream keeps those found
  // before the damage: a reader starting at one of them meets the damage
  // only where the stream really is damaged.
  const std::vector<Lzma2Start>& starts() const { return starts_; }

  // Every start point at an unpacked offset below settled() is in
  // starts(); later walking only finds points at or after it. Once the walk
  // has ended (or found damage) it is UINT64_MAX.
  uint64_t settled() const;

 private:
  // The header in head_ is whole: account for its chunk.
  void Chunk();
  void Damaged() { state_ = State::kDamaged; }
  // The stream's bytes are all walked without its end marker: damage.
  void NoMoreBytes();

  const uint64_t pack_size_;
  const uint64_t unpack_size_;
  State state_ = State::kWalking;
  uint64_t packed_ = 0;    // stream bytes fed or skipped
  uint64_t unpacked_ = 0;  // unpacked bytes of the chunks whose headers were read
  uint64_t skip_ = 0;      // data bytes of the current chunk still ahead
  uint8_t head_[6] = {};
  size_t head_size_ = 0;  // header bytes gathered so far
  // A chunk of stored bytes that resets the dictionary starts a piece only
  // if the next compressed chunk brings its own state and properties.
  bool pending_ = false;
  Lzma2Start candidate_;
  std::vector<Lzma2Start> starts_;
};

}  // namespace internal
}  // namespace w7zip
