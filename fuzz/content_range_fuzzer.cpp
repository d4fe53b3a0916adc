// A resumed download's answer: any "Content-Range" value, status and sizes.
// A range accepted for appending must continue exactly the bytes on disk and
// stay inside the archive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "net/resume_decision.h"

namespace ls = lzelvo_setup;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 10 bytes choose the offset (4), the size (4) and the status
  // (2); the rest is the header value.
  if (size < 10) return 0;
  std::uint32_t offset32 = 0, size32 = 0;
  std::uint16_t status16 = 0;
  std::memcpy(&offset32, data, 4);
  std::memcpy(&size32, data + 4, 4);
  std::memcpy(&status16, data + 8, 2);
  const std::string value(reinterpret_cast<const char*>(data) + 10, size - 10);

  ls::ContentRange range;
  if (ls::ParseContentRange(value, &range)) {
    FUZZ_CHECK(range.first <= range.last);
    // -1 stands for "*" alone; any other total is the real length.
    FUZZ_CHECK(range.total >= -1);
    FUZZ_CHECK(range.total == -1 || static_cast<std::uint64_t>(range.total) > range.last);
  }
  const long status = status16 % 1000;
  const ls::ResumeDecision decision = ls::DecideResume(offset32, status, value, size32);
  if (decision == ls::ResumeDecision::kAppend) {
    FUZZ_CHECK(status == 206 && offset32 > 0);
    FUZZ_CHECK(ls::ParseContentRange(value, &range));
    FUZZ_CHECK(range.first == offset32 && range.last < size32);
  }
  return 0;
}
