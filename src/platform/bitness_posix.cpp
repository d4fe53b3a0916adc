/*
 * Answers 64 at once for a 64-bit build; otherwise asks uname for the machine name, and a failed
 * uname gives 32.
 */
#include "platform/bitness.h"

#include <sys/utsname.h>

#include <cstring>

namespace lzelvo_setup {

int SystemBitness() {
  if (sizeof(void*) == 8) return 64;
  struct utsname name;
  if (uname(&name) != 0) return 32;
  // x86_64, aarch64, ppc64le, s390x, riscv64, ...
  if (std::strstr(name.machine, "64") != nullptr || std::strcmp(name.machine, "s390x") == 0) {
    return 64;
  }
  return 32;
}

}  // namespace lzelvo_setup
