// Which solid block holds each item of a 7z archive, read from the archive's
// own directory. The extraction uses it to start its parallel ranges at block
// boundaries, where a reader has nothing to decode before its first item.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace w7zip {
namespace internal {

// Per item, in directory order (the order libarchive lists them): the index
// of the solid block that holds its data, or -1 for an item without data (a
// folder, an empty file). Empty when the directory cannot be read this way:
// an unreadable or damaged file, a directory packed with anything but plain
// LZMA, or sizes beyond sane limits. Never throws.
std::vector<int> ItemBlocks(const std::string& archive_path);
// The same for an archive already open as a binary stream, read from its
// start (the fuzz target feeds it from memory).
std::vector<int> ItemBlocks(std::istream& archive);

}  // namespace internal
}  // namespace w7zip
