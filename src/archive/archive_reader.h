// The reading side of an extraction: opening the archive with libarchive's
// 7z reader, the names and link targets of its items, and the first pass
// over its directory that checks every name and link and adds up the sizes.
//
// Names cross into and out of libarchive in their wide form only (UTF-16 on
// Windows, where the narrow form would go through the ANSI code page); on
// POSIX the calling thread must hold a lzelvo_setup::ScopedUtf8TextLocale,
// so that libarchive's own conversions of the archive's UTF-16 names are
// UTF-8 whatever the process's locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace w7zip {
namespace internal {

struct ReaderFree {
  void operator()(archive* a) const;
  // What the reader's callbacks read through (a growing archive's files);
  // released after the reader.
  std::shared_ptr<void> source;
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// Opens `path` (UTF-8) as a 7z archive, read by libarchive's own file reader
// (or, while a GrowingArchive is registered for `path`, through it, waiting
// for bytes still being downloaded),
// which reports every read error through its return codes. A file that
// cannot be opened or read (missing, a folder, no permission) raises
// std::system_error of the generic category with the system's errno and a
// text naming the archive; a file that is not a 7z archive raises "Is not
// archive" (code 7 of w7zip_category()) with the path as text.
Reader Open(const std::string& path);

// An item as the extraction sees it, its texts in UTF-8.
struct Item {
  std::string name;  // as stored; "" when it cannot be read as text
  // The targets of a link ("" when they cannot be read as text).
  bool symlink = false;
  std::string symlink_target;
  bool hardlink = false;
  std::string hardlink_target;
};
Item ReadItem(archive_entry* entry);

// Raises as ThrowUnsafe does unless the item's name and link stay below the
// destination (see path_safety.h); a link target that could not be read
// counts as unsafe. An item without a name that can be read raises
// std::runtime_error "<archive path>: an item's name cannot be read as text".
void CheckItem(const Item& item, const std::string& archive_path);

// What the first pass learns of the archive's directory.
struct Directory {
  uint64_t total = 0;           // unpacked bytes of the regular files
  std::vector<uint64_t> sizes;  // per item: its unpacked bytes (0 for others)
  bool independent = true;      // no links and no name twice: items can be
                                // written in any order
};

// First pass over the directory: checks every item (CheckItem) and adds up
// the unpacked sizes. Reads no file data. A damaged directory raises as
// ThrowHeaderError does.
Directory Survey(const std::string& path);

}  // namespace internal
}  // namespace w7zip
