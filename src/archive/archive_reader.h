// The reading side of an extraction: opening the archive with libarchive's
// 7z reader, the names of its items, and the first pass over its directory
// that checks every name and link and adds up the sizes.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace w7zip {
namespace internal {

struct ReaderFree {
  void operator()(archive* a) const;
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// The archive file, read through the standard library so that a UTF-8 path
// works on every platform. It must outlive the reader opened on it.
struct Source {
  std::filebuf file;
  std::vector<char> block = std::vector<char>(1 << 20);
};

// Opens `path` as a 7z archive, reading through `source`. A file that cannot
// be read raises the system error; a file that is not a 7z archive raises
// "Is not archive" (code 7 of w7zip_category()) with the path as text.
Reader Open(const std::string& path, Source& source);

// The item's name as stored in the archive (UTF-8), or "" when the reader
// could not give one.
std::string EntryName(archive_entry* entry);

// What the first pass learns of the archive's directory.
struct Directory {
  uint64_t total = 0;           // unpacked bytes of the regular files
  std::vector<uint64_t> sizes;  // per item: its unpacked bytes (0 for others)
  bool independent = true;      // no links and no name twice: items can be
                                // written in any order
};

// First pass over the directory: checks every name and link target (raising
// as ThrowUnsafe does for the first that leaves the destination) and adds up
// the unpacked sizes. Reads no file data. A damaged directory raises as
// ThrowHeaderError does.
Directory Survey(const std::string& path);

}  // namespace internal
}  // namespace w7zip
