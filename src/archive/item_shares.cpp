/*
 * Splits an archive's items into shares that reader threads claim in item order, deciding each
 * item once its block's start points are known far enough. WalkArrivingBlocks, or any caller that
 * knows the start points, feeds Update for each block and Finish at the end. Each of those runs
 * Advance under mutex_ and then wakes waiters on changed_. Readers call Next to claim a share's
 * first item, Includes to learn where that share stops, and StartBefore for the point to decode
 * from. Each of these waits on changed_ until its answer is decided or Stop is called.
 */
#include "archive/item_shares.h"

#include <algorithm>
#include <utility>

#include "archive/growing_archive.h"
#include "archive/lzma2_walk.h"

namespace w7zip {
namespace internal {

ItemShares::ItemShares(const Layout& layout, uint64_t max_lead, uint64_t min_share)
    : layout_(layout),
      max_lead_(max_lead),
      min_share_(min_share),
      blocks_(layout.folders.size()),
      starts_share_(layout.items.size(), 0) {}

void ItemShares::Update(size_t block, std::vector<Lzma2Start> starts, uint64_t settled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block >= blocks_.size()) return;
    blocks_[block].starts = std::move(starts);
    // The larger settled value is kept, so a late or repeated Update never takes back what was
    // decided; the starts list itself is replaced.
    blocks_[block].settled = std::max(blocks_[block].settled, settled);
    Advance();
  }
  // Waiters are notified after the lock is released and re-check their conditions under mutex_.
  changed_.notify_all();
}

void ItemShares::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    // UINT64_MAX settles every offset, so the Advance that follows decides all remaining items.
    for (Block& block : blocks_) block.settled = UINT64_MAX;
    Advance();
  }
  changed_.notify_all();
}

void ItemShares::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

size_t ItemShares::Piece(const Block& block, uint64_t offset) const {
  auto at = std::upper_bound(
      block.starts.begin(), block.starts.end(), offset,
      [](uint64_t value, const Lzma2Start& start) { return value < start.unpacked; });
  // Example: with start points at unpacked 0 and 1000, offset 1000 finds the end and gives piece
  // 1, while offset 999 finds index 1 and gives piece 0. With no start points the answer is 0.
  return at == block.starts.begin() ? 0 : static_cast<size_t>(at - block.starts.begin()) - 1;
}

void ItemShares::Advance() {
  const size_t items = starts_share_.size();
  // Items are decided strictly in order; an item whose offset is not yet settled stops the loop,
  // and decided_ keeps where the next call resumes.
  while (decided_ < items) {
    const size_t i = decided_;
    const int block = layout_.item_blocks[i];
    bool start = i == 0;
    // An item without data (negative block) starts a share only as item 0; otherwise it joins the
    // share before it.
    if (block >= 0) {
      const Block& b = blocks_[static_cast<size_t>(block)];
      const uint64_t offset = layout_.items[i].offset;
      // Not yet known whether a start point lies between the piece's and
      // the item.
      if (b.settled <= offset) return;
      const size_t piece = Piece(b, offset);
      // Example with max_lead 100 and min_share 500: one block with start points 0 and 1000 and
      // items at 0 (600 bytes), 600 (400) and 1000 (500) gives starts at items 0 and 2. Item 1
      // stays in piece 0, and item 2 lies 0 bytes past its start point after a share of 1000
      // bytes.
      if (block != last_block_) {
        start = true;
      } else if (piece != last_piece_ && !b.starts.empty() &&
                 offset - b.starts[piece].unpacked <= max_lead_ && share_bytes_ >= min_share_) {
        start = true;
      }
      last_block_ = block;
      last_piece_ = piece;
    }
    starts_share_[i] = start ? 1 : 0;
    if (start) {
      ++shares_;
      share_bytes_ = 0;
    }
    share_bytes_ += layout_.items[i].size;
    ++decided_;
  }
}

Lzma2Start ItemShares::StartBefore(size_t block, uint64_t offset) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (block >= blocks_.size()) return {};
  const Block& b = blocks_[block];
  // Waits until the walk has settled past offset, so no later start point can appear at or before
  // it; after Stop the answer comes from what is known.
  changed_.wait(lock, [&] { return stopped_ || b.settled > offset; });
  if (b.starts.empty()) return {};
  return b.starts[Piece(b, offset)];
}

bool ItemShares::Next(size_t* first, size_t* number) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopped_) return false;
    // next_start_ only moves forward, so each share's first item is handed out once, and claimed_
    // numbers the shares in claim order, which is item order.
    for (; next_start_ < decided_; ++next_start_) {
      if (starts_share_[next_start_]) {
        *first = next_start_++;
        *number = claimed_++;
        return true;
      }
    }
    // Every item is decided and none is left to claim, so no further share can appear.
    if (decided_ == starts_share_.size()) return false;
    changed_.wait(lock);
  }
}

bool ItemShares::Includes(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index >= starts_share_.size()) return false;
  changed_.wait(lock, [&] { return stopped_ || decided_ > index; });
  // After Stop the answer is false, even for an item already decided.
  return !stopped_ && starts_share_[index] == 0;
}

std::vector<Lzma2Start> ItemShares::Starts(size_t block) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return block < blocks_.size() ? blocks_[block].starts : std::vector<Lzma2Start>();
}

bool ItemShares::HasStarts(size_t block) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return block < blocks_.size() && !blocks_[block].starts.empty();
}

void WalkArrivingBlocks(GrowingArchive& archive, const Layout& layout, ItemShares& shares,
                        const std::atomic<bool>& give_up) {
  GrowingArchiveReader reader(archive);
  for (size_t index = 0; index < layout.folders.size(); ++index) {
    const FolderData& folder = layout.folders[index];
    if (!folder.lzma2) {
      // A block that is not LZMA2 has no start points and is settled at once, so inside it a share
      // starts only at its first item.
      shares.Update(index, {}, UINT64_MAX);
      continue;
    }
    Lzma2StartWalk walk(folder.pack_size, folder.unpack_size);
    size_t told = 0;
    uint64_t told_settled = 0;
    while (walk.state() == Lzma2StartWalk::State::kWalking) {
      // Header by header, as the bytes reach the file: the chunks' data
      // is passed over unread.
      walk.Skip(walk.Skippable());
      uint8_t head[6];
      // Reads at most one header's worth, fewer near the stream's end. Bytes read beyond a
      // completed header are not fed; the next round skips them as chunk data and reads from the
      // walk's new position.
      const uint64_t left = folder.pack_size - std::min(walk.packed(), folder.pack_size);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof head, left));
      const int64_t got = reader.ReadAt(folder.pack_offset + walk.packed(),
                                        reinterpret_cast<char*>(head), want, nullptr, &give_up);
      if (got <= 0) {
        // The download failed (or the extraction no longer waits): the
        // readers meet that in their own reads.
        shares.Finish();
        return;
      }
      // Fed one byte at a time, so feeding stops as soon as a header is whole and Skippable turns
      // nonzero.
      for (int64_t k = 0;
           k < got && walk.Skippable() == 0 && walk.state() == Lzma2StartWalk::State::kWalking;
           ++k) {
        walk.Feed(head + k, 1);
      }
      // Readers are woken only when a start point was found or the settled offset moved.
      if (walk.starts().size() != told || walk.settled() != told_settled) {
        told = walk.starts().size();
        told_settled = walk.settled();
        shares.Update(index, walk.starts(), told_settled);
      }
    }
    // Whether the walk ended or found damage, the block is settled completely so all its items can
    // be decided; start points found before damage stay usable.
    shares.Update(index, walk.starts(), UINT64_MAX);
  }
  shares.Finish();
}

}  // namespace internal
}  // namespace w7zip
