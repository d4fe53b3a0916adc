#include "archive/extract_range.h"

#include "archive/archive_error.h"
#include "archive/archive_reader.h"
#include "archive/disk_writer.h"
#include "archive/lzma2_reader.h"
#include "platform/folders.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace w7zip {
namespace internal {

using lzelvo_setup::JoinPath;
using lzelvo_setup::Utf8ToWide;

namespace {

// How the unpacking of an item, a share or the whole range ended.
enum class Step {
  kNext,        // done: the next item or share follows
  kCancelled,   // the caller's callback or the range's control stopped it
  kDiskFailed,  // the disk side refused (DiskPipeline::Finish has its failure)
  kEnd,         // the archive has no more items
};

// One reader's pass over the items of its source. The reader and the disk
// pipeline are the caller's; the LZMA2 block being decoded by the range
// itself is this object's.
class RangeExtraction {
 public:
  RangeExtraction(const std::string& archive_path, const std::string& root, Reader& reader,
                  DiskPipeline& disk, ExtractCallback& callback, RangeControl& control,
                  FolderTimes* folder_times, OwnBlocks* own)
      : archive_path_(archive_path),
        root_(root),
        reader_(reader),
        disk_(disk),
        callback_(callback),
        control_(control),
        folder_times_(folder_times),
        own_(own) {}

  // Every share of `source`, one after the other, until one does not end
  // with kNext.
  Step Run(ItemSource& source) {
    size_t first = 0;
    while (source.Next(&first)) {
      const Step step = RunShare(source, first);
      if (step != Step::kNext) return step;
    }
    return Step::kNext;
  }

 private:
  Step RunShare(ItemSource& source, size_t first) {
    // Once libarchive has decoded a block, it would decode every item it is
    // told to pass over: a share after it gets a reader of its own.
    if (libarchive_decodes_) ReopenReader();
    for (size_t index = first;; ++index) {
      if (index > first && !source.Includes(index)) return Step::kNext;
      const Step step = ExtractItem(index, index == first);
      if (step != Step::kNext) return step;
    }
  }

  Step ExtractItem(size_t index, bool share_start) {
    if (!ReadHeaderOf(index)) return Step::kEnd;
    const Step header = WriteHeader();
    if (header != Step::kNext) return header;
    uint64_t written = 0;
    Step data = Step::kNext;
    if (archive_entry_filetype(entry_) == AE_IFREG) {
      data = DecodesItself(index) ? DecodeOwnBlock(index, share_start, &written)
                                  : CopyFromLibarchive(index, &written);
    }
    return CompleteItem(data, written);
  }

  void ReopenReader() {
    reader_ = Open(archive_path_);
    entry_ = nullptr;
    entry_index_ = SIZE_MAX;
    libarchive_decodes_ = false;
  }

  // Reads headers on to item `index`; false when the archive ends before it.
  bool ReadHeaderOf(size_t index) {
    while (entry_index_ != index) {
      int r = archive_read_next_header(reader_.get(), &entry_);
      if (r == ARCHIVE_EOF) return false;
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) ThrowHeaderError(reader_.get(), archive_path_);
      entry_index_ = entry_index_ == SIZE_MAX ? 0 : entry_index_ + 1;
    }
    return true;
  }

  // Checks the item again and hands its header to the disk side.
  Step WriteHeader() {
    const Item item = ReadItem(entry_);
    if (callback_.PrepareOperation(item.name) || control_.BeforeItem()) return Step::kCancelled;
    // Checked again: the directory read now must be the one surveyed.
    CheckItem(item, archive_path_);
    // The disk writer gets exactly the texts checked, in their wide form.
    archive_entry_copy_pathname_w(entry_, Utf8ToWide(JoinPath(root_, item.name)).c_str());
    if (item.hardlink) {
      const std::wstring target = Utf8ToWide(JoinPath(root_, item.hardlink_target));
      archive_entry_copy_hardlink_w(entry_, target.c_str());
    }
    if (item.symlink) {
      archive_entry_copy_symlink_w(entry_, Utf8ToWide(item.symlink_target).c_str());
    }
    if (folder_times_ && archive_entry_filetype(entry_) == AE_IFDIR) folder_times_->Defer(entry_);
    return disk_.Header(entry_, item.name) ? Step::kNext : Step::kDiskFailed;
  }

  int ItemBlock(size_t index) const { return own_ ? own_->layout.item_blocks[index] : -1; }

  // Whether the range decodes the item's LZMA2 block itself.
  bool DecodesItself(size_t index) const {
    const int block = ItemBlock(index);
    return block >= 0 && !libarchive_decodes_ &&
           own_->layout.folders[static_cast<size_t>(block)].lzma2 &&
           (own_->growing || own_->shares.HasStarts(static_cast<size_t>(block)));
  }

  // The block reader placed at the item's first byte: it goes on from where
  // it is unless that lies past the item or before a start point nearer to
  // it (the last one at or before the item, looked up at a share's start).
  void PlaceBlockReader(size_t index, bool share_start) {
    const ItemData& data = own_->layout.items[index];
    const int item_block = ItemBlock(index);
    const size_t block = static_cast<size_t>(item_block);
    bool fresh =
        !block_reader_ || block_index_ != item_block || block_reader_->position() > data.offset;
    Lzma2Start start;
    if (fresh || share_start) {
      start = own_->shares.StartBefore(block, data.offset);
      fresh = fresh || block_reader_->position() < start.unpacked;
    }
    if (fresh) {
      block_reader_.reset();
      block_reader_ = std::make_unique<Lzma2Reader>(archive_path_, own_->layout.folders[block],
                                                    start, own_->growing);
      block_index_ = item_block;
    }
    block_reader_->Skip(data.offset - block_reader_->position());
  }

  // Decodes the item from its block straight into the disk side's buffer,
  // checking its CRC. A damaged block is recorded in the callback and raised.
  Step DecodeOwnBlock(size_t index, bool share_start, uint64_t* written) {
    const ItemData& data = own_->layout.items[index];
    Step step = Step::kNext;
    try {
      PlaceBlockReader(index, share_start);
      uint32_t crc = 0;
      while (*written < data.size && step == Step::kNext) {
        size_t room = 0;
        char* into = disk_.Room(static_cast<int64_t>(*written),
                                static_cast<size_t>(data.size - *written), &room);
        if (into == nullptr) return Step::kDiskFailed;
        size_t size = 0;
        try {
          size = block_reader_->ReadInto(reinterpret_cast<uint8_t*>(into), room);
        } catch (...) {
          disk_.Written(0);
          throw;
        }
        crc = lzma_crc32(reinterpret_cast<const uint8_t*>(into), size, crc);
        if (!disk_.Written(size)) return Step::kDiskFailed;
        *written += size;
        if (control_.Advance(size)) step = Step::kCancelled;
      }
      if (step == Step::kNext) {
        if (data.crc_defined && crc != data.crc) throw Lzma2Failure(kCrcError, "CRC Failed");
        // The block's last item ends with the block's end marker (of an
        // arriving archive, the byte held back until it is checked).
        if (block_reader_->position() == block_reader_->size()) block_reader_->End();
      }
    } catch (const Lzma2Failure& damaged) {
      block_reader_.reset();
      FailItem(damaged.result);
    }
    return step;
  }

  // Copies the item as libarchive decodes it. A block handed over with a
  // warning belongs to a damaged item (a checksum that does not match once
  // the item's end is reached).
  Step CopyFromLibarchive(size_t index, uint64_t* written) {
    // Once libarchive decodes a block, it would decode every item it is told
    // to pass over: the rest of the range is its.
    if (ItemBlock(index) >= 0) libarchive_decodes_ = true;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rr = archive_read_data_block(reader_.get(), &block, &size, &offset);
      if (rr == ARCHIVE_EOF) return Step::kNext;
      if (rr != ARCHIVE_OK && rr != ARCHIVE_WARN) FailItem(ReadResult(reader_.get()));
      if (!disk_.Data(block, size, offset)) return Step::kDiskFailed;
      if (rr == ARCHIVE_WARN) FailItem(ReadResult(reader_.get()));
      *written += size;
      if (control_.Advance(size)) return Step::kCancelled;
    }
  }

  // Records a damaged item in the callback, drops what the disk side has of
  // it and raises the callback's failure.
  void FailItem(int result) {
    callback_.SetOperationResult(result);
    disk_.Discard();
    callback_.ThrowIfFailed();
  }

  // An item cut short by a cancel is deleted; any other is completed.
  Step CompleteItem(Step data, uint64_t written) {
    if (data == Step::kDiskFailed) return data;
    if (data == Step::kCancelled && archive_entry_filetype(entry_) == AE_IFREG &&
        written < static_cast<uint64_t>(archive_entry_size(entry_))) {
      disk_.Discard();
      return data;
    }
    // A cancel that came with the item's last bytes stays the outcome.
    if (!disk_.Complete() && data != Step::kCancelled) return Step::kDiskFailed;
    return data;
  }

  const std::string& archive_path_;
  const std::string& root_;
  Reader& reader_;
  DiskPipeline& disk_;
  ExtractCallback& callback_;
  RangeControl& control_;
  FolderTimes* const folder_times_;
  OwnBlocks* const own_;
  // The item whose header `entry_` holds; the next header read is the one
  // after it.
  archive_entry* entry_ = nullptr;
  size_t entry_index_ = SIZE_MAX;
  bool libarchive_decodes_ = false;
  // The block being decoded by the range itself, if any.
  std::unique_ptr<Lzma2Reader> block_reader_;
  int block_index_ = -1;
};

// Waits for the disk side: the items handed over before a failure are still
// written, and a failure of the disk side among them is the one raised.
void FinishDisk(DiskPipeline& disk, const std::exception_ptr& decoding_failure) {
  if (const std::exception_ptr disk_failure = disk.Finish()) std::rethrow_exception(disk_failure);
  if (decoding_failure) std::rethrow_exception(decoding_failure);
}

}  // namespace

bool ExtractRange(const std::string& archive_path, const std::string& root, ItemSource& source,
                  ExtractCallback& callback, RangeControl& control, FolderTimes* folder_times,
                  OwnBlocks* own) {
  Reader reader = Open(archive_path);
  // Without links in the archive (the items of `own`), links on disk can
  // only have been there before: the pipeline checks each folder once
  // instead of the writer checking every item's whole path.
  Writer writer = NewDiskWriter(own == nullptr);
  Step end = Step::kNext;
  {
    DiskPipeline disk(writer.get(), root, own != nullptr);
    RangeExtraction extraction(archive_path, root, reader, disk, callback, control, folder_times,
                               own);
    std::exception_ptr failure;
    try {
      end = extraction.Run(source);
    } catch (...) {
      failure = std::current_exception();
    }
    FinishDisk(disk, failure);
  }
  // Applies the deferred folder times; a failure there is no loss of data.
  archive_write_close(writer.get());
  return end == Step::kCancelled;
}

}  // namespace internal
}  // namespace w7zip
