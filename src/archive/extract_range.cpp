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

using lzelvo_setup::Utf8ToWide;

bool ExtractRange(const std::string& archive_path, const std::string& root, ItemSource& source,
                  ExtractCallback& callback, RangeControl& control, FolderTimes* folder_times,
                  OwnBlocks* own) {
  Reader reader = Open(archive_path);
  // The block being decoded by the range itself, if any.
  std::unique_ptr<Lzma2Reader> block_reader;
  int block_index = -1;
  bool libarchive_decodes = false;
  // Without links in the archive (the items of `own`), links on disk can
  // only have been there before: the pipeline checks each folder once
  // instead of the writer checking every item's whole path.
  Writer writer = NewDiskWriter(own == nullptr);
  bool cancelled = false;
  // A failure while decoding; the items handed over before it are still
  // written, and a failure of the disk side among them comes first.
  std::exception_ptr failure;
  std::exception_ptr disk_failure;
  {
    DiskPipeline disk(writer.get(), root, own != nullptr);
    try {
      archive_entry* entry = nullptr;
      // The item whose header `entry` holds; the next header read is the
      // one after it.
      size_t entry_index = SIZE_MAX;
      bool disk_ok = true;
      size_t first = 0;
      bool more = true;
      while (!cancelled && disk_ok && more && source.Next(&first)) {
        // Once libarchive has decoded a block, it would decode every item it
        // is told to pass over: a share after it gets a reader of its own.
        if (libarchive_decodes) {
          reader = Open(archive_path);
          entry = nullptr;
          entry_index = SIZE_MAX;
          libarchive_decodes = false;
        }
        for (size_t index = first; !cancelled && disk_ok; ++index) {
          if (index > first && !source.Includes(index)) break;
          while (entry_index != index) {
            int r = archive_read_next_header(reader.get(), &entry);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) ThrowHeaderError(reader.get(), archive_path);
            entry_index = entry_index == SIZE_MAX ? 0 : entry_index + 1;
          }
          if (entry_index != index) {
            more = false;
            break;
          }
          const Item item = ReadItem(entry);
          const std::string& name = item.name;
          if (callback.PrepareOperation(name) || control.BeforeItem()) {
            cancelled = true;
            break;
          }
          // Checked again: the directory read now must be the one surveyed.
          CheckItem(item, archive_path);
          // The disk writer gets exactly the texts checked, in their wide form.
          archive_entry_copy_pathname_w(entry, Utf8ToWide(root + "/" + name).c_str());
          if (item.hardlink) {
            const std::wstring target = Utf8ToWide(root + "/" + item.hardlink_target);
            archive_entry_copy_hardlink_w(entry, target.c_str());
          }
          if (item.symlink) {
            archive_entry_copy_symlink_w(entry, Utf8ToWide(item.symlink_target).c_str());
          }
          if (folder_times && archive_entry_filetype(entry) == AE_IFDIR) folder_times->Defer(entry);
          if (!disk.Header(entry, name)) {
            disk_ok = false;
            break;
          }

          uint64_t item_written = 0;
          const int item_block = own ? own->layout.item_blocks[index] : -1;
          const bool decode_here =
              archive_entry_filetype(entry) == AE_IFREG && item_block >= 0 && !libarchive_decodes &&
              own->layout.folders[static_cast<size_t>(item_block)].lzma2 &&
              (own->growing || own->shares.HasStarts(static_cast<size_t>(item_block)));
          if (decode_here) {
            const ItemData& data = own->layout.items[index];
            try {
              // The last start point at or before the item: the reader goes on
              // from where it is unless that lies past the item or before a
              // start point nearer to it.
              const size_t block = static_cast<size_t>(item_block);
              bool fresh = !block_reader || block_index != item_block ||
                           block_reader->position() > data.offset;
              Lzma2Start start;
              if (fresh || index == first) {
                start = own->shares.StartBefore(block, data.offset);
                fresh = fresh || block_reader->position() < start.unpacked;
              }
              if (fresh) {
                block_reader.reset();
                block_reader = std::make_unique<Lzma2Reader>(
                    archive_path, own->layout.folders[block], start, own->growing);
                block_index = item_block;
              }
              block_reader->Skip(data.offset - block_reader->position());
              uint32_t crc = 0;
              while (item_written < data.size) {
                // Decoded straight into the disk side's buffer.
                size_t room = 0;
                char* into = disk.Room(static_cast<int64_t>(item_written),
                                       static_cast<size_t>(data.size - item_written), &room);
                if (into == nullptr) {
                  disk_ok = false;
                  break;
                }
                size_t size = 0;
                try {
                  size = block_reader->ReadInto(reinterpret_cast<uint8_t*>(into), room);
                } catch (...) {
                  disk.Written(0);
                  throw;
                }
                crc = lzma_crc32(reinterpret_cast<const uint8_t*>(into), size, crc);
                if (!disk.Written(size)) {
                  disk_ok = false;
                  break;
                }
                item_written += size;
                if (control.Advance(size)) {
                  cancelled = true;
                  break;
                }
              }
              if (disk_ok && !cancelled && data.crc_defined && crc != data.crc) {
                throw Lzma2Failure(kCrcError, "CRC Failed");
              }
              // The block's last item ends with the block's end marker (of
              // an arriving archive, the byte held back until it is checked).
              if (disk_ok && !cancelled && block_reader->position() == block_reader->size()) {
                block_reader->End();
              }
            } catch (const Lzma2Failure& damaged) {
              block_reader.reset();
              callback.SetOperationResult(damaged.result);
              disk.Discard();
              callback.ThrowIfFailed();
            }
          } else if (archive_entry_filetype(entry) == AE_IFREG) {
            // Once libarchive decodes a block, it would decode every item it
            // is told to pass over: the rest of the range is its.
            if (item_block >= 0) libarchive_decodes = true;
            for (;;) {
              const void* block = nullptr;
              size_t size = 0;
              la_int64_t offset = 0;
              int rr = archive_read_data_block(reader.get(), &block, &size, &offset);
              if (rr == ARCHIVE_EOF) break;
              if (rr != ARCHIVE_OK && rr != ARCHIVE_WARN) {
                callback.SetOperationResult(ReadResult(reader.get()));
                disk.Discard();
                callback.ThrowIfFailed();
              }
              if (!disk.Data(block, size, offset)) {
                disk_ok = false;
                break;
              }
              if (rr == ARCHIVE_WARN) {
                // A block is handed over with the warning that its item is
                // damaged (a checksum that does not match once the item's end
                // is reached).
                callback.SetOperationResult(ReadResult(reader.get()));
                disk.Discard();
                callback.ThrowIfFailed();
              }
              item_written += size;
              if (control.Advance(size)) {
                cancelled = true;
                break;
              }
            }
          }
          if (!disk_ok) break;
          if (cancelled && archive_entry_filetype(entry) == AE_IFREG &&
              item_written < static_cast<uint64_t>(archive_entry_size(entry))) {
            disk.Discard();
            break;
          }
          if (!disk.Complete()) {
            disk_ok = false;
            break;
          }
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    disk_failure = disk.Finish();
  }
  if (disk_failure) std::rethrow_exception(disk_failure);
  if (failure) std::rethrow_exception(failure);
  // Applies the deferred folder times; a failure there is no loss of data.
  archive_write_close(writer.get());
  return cancelled;
}

}  // namespace internal
}  // namespace w7zip
