// POSIX tests only: a root test that needs to meet the permission bits.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lzelvo_setup {
namespace test_support {

// Clears the calling process's effective capabilities, so that root meets
// the permission bits like any user: those of the owner for its own files.
// Unlike switching to another user, the process keeps reaching the test's
// folders however the folders above them are set. Nothing changes for a
// process without capabilities. Call it in a child process only.
inline bool DropEffectiveCapabilities() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& d : data) d.effective = 0;
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace test_support
}  // namespace lzelvo_setup
