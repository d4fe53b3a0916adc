// The shares of an archive's items that readers claim one after the other
// when the archive's blocks are all LZMA2, decoded by the readers
// themselves: a share begins at a block's first item and, inside a block,
// at the first item after each start point the compressor left (unless the
// item before reaches far past it). For a complete archive the start points
// are all known at once; for an archive still arriving a walk over its
// chunk headers finds them as the bytes come (WalkArrivingBlocks), and a
// reader claims the next share as soon as its first item's start point is
// known, so one solid block of an arriving archive unpacks on several
// processors while it downloads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/seven_zip_blocks.h"

namespace w7zip {

class GrowingArchive;

namespace internal {

class ItemShares {
 public:
  // Items and blocks as `layout` gives them. Inside a block an item starts a
  // share only if it lies at most `max_lead` bytes past its start point (a
  // reader decodes those bytes only to drop them) and the share before holds
  // at least `min_share` bytes (each share costs such a lead; shares of
  // that size still spread the work over the readers).
  ItemShares(const Layout& layout, uint64_t max_lead, uint64_t min_share);

  // -- What is known of the blocks (any thread).

  // The start points of `block` found so far and, as Lzma2StartWalk gives
  // it, the unpacked offset below which every start point is among them.
  void Update(size_t block, std::vector<Lzma2Start> starts, uint64_t settled);
  // Every block is as known now: no start point is found any more.
  void Finish();
  // The readers stop waiting: Next() answers false, Includes() false.
  void Stop();

  // -- The readers' side (any thread; the calls may wait for the walk).

  // The last start point of `block` at or before `offset`; {0, 0} when the
  // block has none (its decoder then meets the damage that hid them).
  Lzma2Start StartBefore(size_t block, uint64_t offset);

  // Claims the next share: its first item and its number (shares are
  // numbered from 0 in item order). False when every share is claimed or
  // the readers stop.
  bool Next(size_t* first, size_t* number);

  // Whether item `index` belongs to the share before it (false: a new
  // share begins there, or the readers stop).
  bool Includes(size_t index);

  // The start points known of `block` (complete once Finish was called).
  std::vector<Lzma2Start> Starts(size_t block) const;
  // Whether any start point of `block` is known.
  bool HasStarts(size_t block) const;

 private:
  struct Block {
    std::vector<Lzma2Start> starts;
    uint64_t settled = 0;
  };
  // Decides as many items as what is known allows. Holds mutex_.
  void Advance();
  // The index of the last start point at or before `offset`. Holds mutex_.
  size_t Piece(const Block& block, uint64_t offset) const;

  const Layout& layout_;
  const uint64_t max_lead_;
  const uint64_t min_share_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> blocks_;
  std::vector<char> starts_share_;  // per item decided: 1 when a share begins there
  size_t decided_ = 0;              // items decided so far
  int last_block_ = -1;             // while deciding: the block of the last item with data
  size_t last_piece_ = 0;           // and its piece
  uint64_t share_bytes_ = 0;        // the bytes of the share being decided so far
  size_t shares_ = 0;               // shares decided so far
  size_t claimed_ = 0;              // shares claimed so far
  size_t next_start_ = 0;           // where to look for the next unclaimed share's first item
  bool finished_ = false;
  bool stopped_ = false;
};

// Walks the chunk headers of every LZMA2 block of `archive` (blocks in the
// order of their bytes) as the download brings them, telling `shares` what
// it finds; finishes `shares` at the end, also when the download fails (the
// readers then meet the failure in their own reads) or, once
// `archive.Wake()` follows, when `give_up` is set.
void WalkArrivingBlocks(GrowingArchive& archive, const Layout& layout, ItemShares& shares,
                        const std::atomic<bool>& give_up);

}  // namespace internal
}  // namespace w7zip
