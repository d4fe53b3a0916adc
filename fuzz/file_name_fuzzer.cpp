// The program's own file name, which whoever hands out the setup file
// chooses: the parameters it carries, the masking of the token it names, and
// the start-up's mode and temporary-folder tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/startup.h"
#include "fuzz_support.h"
#include "telemetry/setup_parameters.h"

namespace ls = lzelvo_setup;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const ls::SetupParameters p = ls::ParseFileName(name);
  if (!p.user_token.empty()) {
    FUZZ_CHECK(!p.user_id.empty() && !p.gcid.empty() && !p.project_id.empty());
    FUZZ_CHECK(p.user_token.find_first_not_of(
                   "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
               std::string::npos);
    // Nothing of the token is left in a masked text.
    FUZZ_CHECK(ls::MaskSecrets(name, p.user_token).find(p.user_token) == std::string::npos);
  }
  FUZZ_CHECK(p.gcid.empty() == p.project_id.empty());

  (void)ls::internal::IsUninstallerName(name);
  // A path inside the temporary folder: the name split in two at its middle.
  const std::string temp = name.substr(0, size / 2);
  FUZZ_CHECK(ls::internal::RunsFromTempDir(name, temp));
  return 0;
}
