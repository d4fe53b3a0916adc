// The exit codes of a run that nobody attends (/S, /PASSIVE, /LAYOUT=), the
// same on every system and for the uninstaller; the numbers are the ones
// deployment tools know from the Windows Installer. A run with the window
// ends with 0 (and 9 when another setup runs), as it always has.
#pragma once

#include "flows/install_sequence.h"

namespace lzelvo_setup {

enum ExitCode : int {
  kExitSuccess = 0,           // installed, or that version is installed already
  kExitBadSwitch = 87,        // a switch or value the setup cannot read
  kExitNotEnoughSpace = 112,  // the installation does not fit on the drive
  kExitCancelled = 1602,      // cancelled (a termination request, Cancel, close)
  kExitFailed = 1603,         // any other failure; the log holds its code and message
  kExitAnotherSetup = 1618,   // another setup is running
};

// The exit code of an attempt that ended with `result`.
int ExitCodeOf(const InstallResult& result);

}  // namespace lzelvo_setup
