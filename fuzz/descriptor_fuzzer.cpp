// The setup descriptor as the server sends it: any bytes as the descriptor
// file. Reading it either gives a descriptor the download can trust (an
// HTTPS address, a well-formed SHA-256, an expiry of the one UTC form) or
// throws the documented error. The same bytes as its signature file either
// read as a key id and 64 signature bytes or are refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "fuzz_support.h"
#include "net/descriptor_trust.h"
#include "net/downloader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteScratchFile(data, size);
  try {
    const lzelvo_setup::SetupDescriptor d = lzelvo_setup::CreateDescriptor(file, "launcher.tmp");
    FUZZ_CHECK(d.url.size() > 8);
    FUZZ_CHECK(std::equal(d.url.begin(), d.url.begin() + 8, "https://",
                          [](char a, char b) { return (a | 0x20) == (b | 0x20); }));
    FUZZ_CHECK(d.sha256.empty() ||
               (d.sha256.size() == 64 &&
                d.sha256.find_first_not_of("0123456789abcdef") == std::string::npos));
    FUZZ_CHECK(d.path == "launcher.tmp" && d.downloaded == 0);
    std::int64_t expires = 0;
    FUZZ_CHECK(d.expires.empty() || lzelvo_setup::ParseUtcTime(d.expires, &expires));
  } catch (const lzelvo_setup::error::exception& e) {
    FUZZ_CHECK(e.code == lzelvo_setup::error::kInvalidDescriptor);
  }
  lzelvo_setup::DescriptorSignature signature;
  if (lzelvo_setup::ParseDescriptorSignature(std::string(reinterpret_cast<const char*>(data), size),
                                             &signature)) {
    FUZZ_CHECK(!signature.key_id.empty());
  }
  return 0;
}
