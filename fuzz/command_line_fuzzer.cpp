// Command lines by the Windows rules: any text splits without fault, and
// every argument, quoted with QuoteCommandLineArgument, comes back unchanged
// from the split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/process.h"

namespace ls = lzelvo_setup;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = ls::SplitCommandLine(line);
  FUZZ_CHECK(args.empty() == line.empty());

  // Round trip: the split's arguments and the input's NUL-separated pieces,
  // each quoted behind a plain program name.
  std::vector<std::string> expected(args.begin() + (args.empty() ? 0 : 1), args.end());
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type nul = line.find('\0', from);
    if (nul == std::string::npos) break;
    expected.push_back(line.substr(from, nul - from));
    from = nul + 1;
  }
  std::string rebuilt = "program";
  for (const std::string& a : expected) rebuilt += " " + ls::QuoteCommandLineArgument(a);
  const std::vector<std::string> back = ls::SplitCommandLine(rebuilt);
  FUZZ_CHECK(!back.empty() && back[0] == "program");
  FUZZ_CHECK(std::vector<std::string>(back.begin() + 1, back.end()) == expected);
  return 0;
}
