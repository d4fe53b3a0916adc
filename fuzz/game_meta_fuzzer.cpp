// The game metadata file as the server sends it (over plain HTTP): any bytes
// as the file. Reading it gives a size the start page can show and compare
// with the free space, or throws the documented error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "flows/progress_estimate.h"
#include "fuzz_support.h"
#include "net/downloader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteScratchFile(data, size);
  try {
    const long long megabytes = lzelvo_setup::ParseGameSize(file);
    FUZZ_CHECK(megabytes >= 0 && megabytes <= lzelvo_setup::kMaxGameSizeMegabytes);
    (void)lzelvo_setup::FormatBytes(static_cast<std::uint64_t>(megabytes) << 20);
  } catch (const lzelvo_setup::error::exception& e) {
    FUZZ_CHECK(e.code == lzelvo_setup::error::kInvalidDescriptor);
  }
  return 0;
}
