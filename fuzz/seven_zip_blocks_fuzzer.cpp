// The 7z directory reader that places items in solid blocks: any bytes as an
// archive. It must never crash, hang or allocate without bound, and what it
// returns must be a usable block map.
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
  return 0;
}
