/*
 * Maps the outcome of an install attempt to the exit code of an unattended run.
 */
#include "flows/exit_codes.h"

#include "base/error.h"

namespace lzelvo_setup {

int ExitCodeOf(const InstallResult& result) {
  switch (result.outcome) {
    case InstallOutcome::kInstalled:
    case InstallOutcome::kAlreadyInstalled:
      return kExitSuccess;
    case InstallOutcome::kCancelled:
      return kExitCancelled;
    case InstallOutcome::kFailed:
      break;
  }
  // Failed attempts land here; only kNotEnoughSpace gets its own code, and any other error code
  // gives kExitFailed.
  return result.error_code == error::kNotEnoughSpace ? kExitNotEnoughSpace : kExitFailed;
}

}  // namespace lzelvo_setup
