// What an archive will put on disk, read from its directory alone (no file
// data is decoded): every file with its size and the CRC32 the directory
// records for it, and every folder. The installation's manifest is made from
// it. Also the CRC32 of a file on disk, computed the same way, to compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace w7zip {

struct ListedItem {
  // The name as stored, UTF-8, "/" between its parts ("\" of an archive made
  // on Windows is turned into "/"), without a trailing separator.
  std::string name;
  bool folder = false;
  uint64_t size = 0;  // unpacked bytes; 0 for a folder
  // The directory's CRC32 of the file's data. Not defined for a folder, an
  // empty file, or when the directory's layout cannot be read by
  // internal::ReadLayout (an unusual coder for the directory itself).
  bool crc_defined = false;
  uint32_t crc = 0;
};

// The files and folders of the 7z archive `archive_path`, in directory order.
// Links and other special items are left out. Every name passes the same
// checks as before an extraction (internal::CheckItem): a name that would
// leave the destination raises as the extraction does. Raises as
// w7zip::Extract does for an archive that cannot be opened or whose
// directory is damaged.
std::vector<ListedItem> ListItems(const std::string& archive_path);

// The CRC32 (the one 7z and zip use) of the whole file `path`. False when it
// cannot be opened or read.
bool FileCrc32(const std::string& path, uint32_t* crc);

}  // namespace w7zip
