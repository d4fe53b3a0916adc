// One reader's share of an extraction: a range of items decoded by a reader
// of its own and written through a disk pipeline of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/disk_writer.h"
#include "archive/extract_callback.h"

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

// Unpacks the items [first, last) of the archive (numbered in directory
// order) below `root` (a folder made by PrepareDestination) with a reader, a
// disk writer and a writer thread of its own. The items before `first` are
// passed over without reading their data; the engine decodes them only when
// they share a solid block with `first`. Every name and link is checked
// again before it is written. With `folder_times`, the range leaves the times
// of its folders to it; without, its disk writer sets them when the range
// ends. Returns true when `control` stopped the run.
// A damaged item is recorded in `callback` and raised, as is a failure of
// the disk side; the item cut short is deleted either way, and the items
// handed to the disk before a failure are written.
bool ExtractRange(const std::string& archive_path, const std::string& root, size_t first,
                  size_t last, ExtractCallback& callback, RangeControl& control,
                  FolderTimes* folder_times);

}  // namespace internal
}  // namespace w7zip
