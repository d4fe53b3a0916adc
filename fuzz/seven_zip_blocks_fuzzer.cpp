// The 7z directory reader that places items in solid blocks, and the walk of
// an LZMA2 block's chunks for its start points: any bytes as an archive. They
// must never crash, hang or allocate without bound, and what they return must
// be a usable block map and ordered start points inside the block.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "archive/seven_zip_blocks.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream archive(std::string(reinterpret_cast<const char*>(data), size),
                             std::ios::binary);
  const std::vector<int> blocks = w7zip::internal::ItemBlocks(archive);
  // Items fill the blocks in order: a block index never goes back.
  int last = -1;
  for (int block : blocks) {
    FUZZ_CHECK(block >= -1);
    if (block < 0) continue;
    FUZZ_CHECK(block >= last);
    last = block;
  }
  const w7zip::internal::Layout layout = w7zip::internal::ReadLayout(archive);
  for (const w7zip::internal::FolderData& folder : layout.folders) {
    const std::vector<w7zip::internal::Lzma2Start> starts =
        w7zip::internal::Lzma2Starts(archive, folder);
    for (size_t i = 0; i < starts.size(); ++i) {
      FUZZ_CHECK(starts[i].packed < folder.pack_size);
      FUZZ_CHECK(starts[i].unpacked <= folder.unpack_size);
      if (i > 0) FUZZ_CHECK(starts[i].packed > starts[i - 1].packed);
      if (i > 0) FUZZ_CHECK(starts[i].unpacked >= starts[i - 1].unpacked);
    }
  }
  return 0;
}
