// One reader's share of an extraction: a range of items decoded by a reader
// of its own and written through a disk pipeline of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/disk_writer.h"
#include "archive/extract_callback.h"
#include "archive/growing_archive.h"
#include "archive/item_shares.h"
#include "archive/seven_zip_blocks.h"

namespace w7zip {
namespace internal {

// How a range of items reports progress and learns that it is to stop.
class RangeControl {
 public:
  virtual ~RangeControl() = default;
  // An item is next; true when the run is to stop before it (asked after
  // the range's callback, which asks the caller's cancel callable if any).
  virtual bool BeforeItem() = 0;
  // `size` more bytes were handed to the disk; true when the run is to stop.
  virtual bool Advance(uint64_t size) = 0;
};

// The LZMA2 blocks a range decodes itself (lzma2_reader.h) instead of
// through libarchive's reader, so that it can start inside a block. Only for
// archives whose items can be written in any order (no links).
struct OwnBlocks {
  OwnBlocks(Layout layout_read, uint64_t max_lead, uint64_t min_share)
      : layout(std::move(layout_read)), shares(layout, max_lead, min_share) {}
  const Layout layout;  // its item sizes match the survey's
  // The blocks' start points (a block without any is left to libarchive),
  // and the shares readers may claim.
  ItemShares shares;
  // The archive still arriving, read through it; null for a complete one.
  GrowingArchive* growing = nullptr;
};

// The items one reader unpacks: one range, or the shares it claims one
// after the other.
class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The first item of the reader's next share, after the items of its
  // shares before; false when there is none. May wait.
  virtual bool Next(size_t* first) = 0;
  // Whether item `index`, after the share's first, still belongs to the
  // share. May wait.
  virtual bool Includes(size_t index) = 0;
};

// The items [first, last) as one share.
class ItemRange : public ItemSource {
 public:
  ItemRange(size_t first, size_t last) : first_(first), last_(last) {}
  bool Next(size_t* first) override {
    if (given_ || first_ >= last_) return false;
    given_ = true;
    *first = first_;
    return true;
  }
  bool Includes(size_t index) override { return index < last_; }

 private:
  const size_t first_;
  const size_t last_;
  bool given_ = false;
};

// Unpacks the items `source` hands out (numbered in directory order) below
// `root` (a folder made by PrepareDestination) with a reader, a disk writer
// and a writer thread of its own. The items before each share are passed
// over without reading their data; the engine decodes them only when they
// share a solid block with the share's first item. Every name and link is checked
// again before it is written. With `own` (may be null), the items of its
// LZMA2 blocks are decoded from the last start point before each share's
// first item, with their checksums checked, until the share meets a block
// left to libarchive; from there on libarchive decodes the share, and the
// next share gets a libarchive reader of its own. With `folder_times`, the
// reader leaves the times of its folders to it; without, its disk writer sets
// them when the reader ends. Returns true when `control` stopped the run. A damaged item is
// recorded in `callback` and raised, as is a failure of the disk side; the item cut short is
// deleted either way, and the items handed to the disk before a failure are written.
bool ExtractRange(const std::string& archive_path, const std::string& root, ItemSource& source,
                  ExtractCallback& callback, RangeControl& control, FolderTimes* folder_times,
                  OwnBlocks* own = nullptr);

}  // namespace internal
}  // namespace w7zip
