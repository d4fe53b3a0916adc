#include "archive/extract_range.h"

#include "archive/archive_error.h"
#include "archive/archive_reader.h"
#include "archive/disk_writer.h"
#include "platform/folders.h"

#include <archive.h>
#include <archive_entry.h>

#include <exception>

namespace w7zip {
namespace internal {

using lzelvo_setup::Utf8ToWide;

bool ExtractRange(const std::string& archive_path, const std::string& root, size_t first,
                  size_t last, ExtractCallback& callback, RangeControl& control,
                  FolderTimes* folder_times) {
  Reader reader = Open(archive_path);
  Writer writer = NewDiskWriter();
  bool cancelled = false;
  // A failure while decoding; the items handed over before it are still
  // written, and a failure of the disk side among them comes first.
  std::exception_ptr failure;
  std::exception_ptr disk_failure;
  {
    DiskPipeline disk(writer.get(), root);
    try {
      archive_entry* entry = nullptr;
      bool disk_ok = true;
      for (size_t index = 0; index < last && !cancelled && disk_ok; ++index) {
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) ThrowHeaderError(reader.get(), archive_path);
        if (index < first) continue;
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
        if (!disk.Header(entry, name)) break;

        uint64_t item_written = 0;
        if (archive_entry_filetype(entry) == AE_IFREG) {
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
        if (!disk.Complete()) break;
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
