// A few files of an archive, unpacked from the few bytes that hold them: the
// map of an archive read from its start header and directory alone (each
// file with its solid block, each block with the bytes its packed data takes
// in the archive), and the unpacking of chosen files that reads only their
// blocks. A repair fetches those bytes alone and hands them to the readers
// as pieces of a GrowingArchive (growing_archive.h) registered for the
// archive's path; a complete archive file serves as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/extract_callback.h"

namespace w7zip {

// A regular file of the archive.
struct MappedFile {
  // The name as stored, UTF-8, "/" between its parts ("\" of an archive made
  // on Windows turned into "/"), as ListItems names it.
  std::string name;
  size_t item = 0;    // its number among the archive's items, in directory order
  uint64_t size = 0;  // unpacked bytes
  bool crc_defined = false;
  uint32_t crc = 0;
  int block = -1;  // the solid block holding its data; -1 for an empty file
};

// Bytes [first, first + size) of the archive.
struct ByteSpan {
  uint64_t first = 0;
  uint64_t size = 0;
};

struct ArchiveMap {
  std::vector<MappedFile> files;     // in directory order
  std::vector<std::string> folders;  // named as the files are
  std::vector<ByteSpan> blocks;      // per solid block: its packed data
};

// The map of the 7z archive `archive_path`, read from its start header and
// directory only (through the GrowingArchive registered for the path, if
// any). `data_end` is where the packed data of the blocks ends, the first
// byte of the directory (w7zip::PackedDirectoryStart): the last block's
// bytes end there, each other block's where the next one's begin. Every name
// passes the checks made before an extraction (a name that would leave the
// destination raises as the extraction does); links are not listed. Raises
// as w7zip::Extract does for an archive that cannot be opened or whose
// directory is damaged, and std::runtime_error "<archive>: the directory
// cannot be mapped" when its blocks cannot be read from it (a directory
// packed with an unusual coder).
ArchiveMap MapArchive(const std::string& archive_path, uint64_t data_end);

// The blocks holding the data of `files` (numbers into map.files), each
// once, in ascending order; an empty file needs none.
std::vector<int> BlocksOf(const ArchiveMap& map, const std::vector<size_t>& files);

// Unpacks the files `files` (numbers into map.files) of `archive_path` below
// `destination` (created when missing), each with the path stored in the
// archive, reading only the archive's start header, its directory and the
// blocks BlocksOf names. Within one block, the items between the first and
// the last chosen one are written too (they are decoded on the way), so
// `destination` should be a folder of the caller's own from which it takes
// the files it wants. Checksums are checked as w7zip::Extract checks them.
// `progress` (total, completed) counts the bytes of the items written;
// `cancel` is asked before each item and between data blocks, and stops the
// unpacking with what was written so far (an item cut short is removed).
// Raises as w7zip::Extract does; a read outside the bytes at hand fails the
// item being read as a damaged one (std::system_error of w7zip_category()).
void ExtractFiles(const std::string& archive_path, const std::string& destination,
                  const ArchiveMap& map, const std::vector<size_t>& files,
                  const ProgressCallback& progress, const CancelCallback& cancel);

}  // namespace w7zip
