// Which solid block holds each item of a 7z archive, where its data lies in
// the block and where a decoder can start inside a block, read from the
// archive's own directory and packed streams. The extraction uses it to start
// its parallel ranges where a reader has nothing (or little) to decode before
// its first item: at block boundaries, and inside a block of LZMA2 at the
// points where the compressor started afresh (7-Zip's multithreaded LZMA2
// compressor packs a solid block as independent pieces, each beginning with
// a dictionary and state reset).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace w7zip {
namespace internal {

// What the directory says of a solid block (a folder).
struct FolderData {
  uint64_t pack_offset = 0;  // of its first packed stream, from the file's start
  uint64_t pack_size = 0;    // of its first packed stream
  uint64_t unpack_size = 0;
  // A single LZMA2 coder reading one packed stream, and its property byte
  // (the dictionary size).
  bool lzma2 = false;
  uint8_t lzma2_props = 0;
};

// What the directory says of an item's data (zero for an item without data).
struct ItemData {
  uint64_t offset = 0;  // in its block's unpacked stream
  uint64_t size = 0;
  bool crc_defined = false;
  uint32_t crc = 0;
};

struct Layout {
  std::vector<int> item_blocks;  // as ItemBlocks gives them
  std::vector<ItemData> items;   // per item, in directory order
  std::vector<FolderData> folders;
};

// The whole layout; empty (no items) under the same conditions as
// ItemBlocks. Never throws.
Layout ReadLayout(const std::string& archive_path);
Layout ReadLayout(std::istream& archive);

// A point of an LZMA2 stream where decoding can start with a fresh decoder:
// a chunk that resets the dictionary and, by the time the first compressed
// chunk follows, the state and properties.
struct Lzma2Start {
  uint64_t packed = 0;    // from the start of the packed stream
  uint64_t unpacked = 0;  // from the start of the unpacked stream
};

// The start points of the LZMA2 block `folder` (its first is {0, 0}), found
// by walking the chunk headers without decoding. Empty when the chunks do not
// add up to the sizes the directory gives (a damaged stream is then left to
// the reader that decodes it from its start). Never throws.
std::vector<Lzma2Start> Lzma2Starts(std::istream& archive, const FolderData& folder);

// Per item, in directory order (the order libarchive lists them): the index
// of the solid block that holds its data, or -1 for an item without data (a
// folder, an empty file). Empty when the directory cannot be read this way:
// an unreadable or damaged file, a directory packed with anything but plain
// LZMA, or sizes beyond sane limits. Never throws.
std::vector<int> ItemBlocks(const std::string& archive_path);
// The same for an archive already open as a binary stream, read from its
// start (the fuzz target feeds it from memory).
std::vector<int> ItemBlocks(std::istream& archive);

// For the record at an archive's next-header offset: where, after the 32-byte
// start header, the packed streams of a directory packed with a coder (what
// 7-Zip writes by default) begin, and how many bytes they take. False for a
// plain directory or a record that cannot be read. Never throws.
bool PackedHeaderStreams(const std::vector<uint8_t>& record, uint64_t* pack_pos,
                         uint64_t* pack_bytes);

}  // namespace internal
}  // namespace w7zip
