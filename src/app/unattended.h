// The runs nobody attends that need no window: the silent install (/S), the
// silent removal (the uninstaller's /S) and the offline package (/LAYOUT=).
// None of them shows a dialog, whatever happens: a failure goes to the log
// (an error event) and to standard error, and the exit code says how the run
// ended (flows/exit_codes.h). Each of these functions ends the process.
#pragma once

#include <string>

#include "app/switches.h"

namespace lzelvo_setup {

// Writes `text` as an error event (category "Main") and as a line on
// standard error: the reason an unattended run gives instead of a box.
void ReportUnattended(const std::string& text);

// Ends the process with `code` once the pending error reports have left.
[[noreturn]] void EndUnattended(int code);

// The install sequence on the calling thread, no window, no question: the
// folders of /D= and /GAMEDIR= (the window's defaults otherwise), both desktop
// links unless /NOLINK, the agent started unless /NORUN (without the
// start-playing option: nobody is there to play), from the offline package of
// /SOURCE= when given (then no analytics event is sent either). A running
// launcher is ended without asking. A termination request (WatchTermination
// Request) cancels the attempt, which undoes what it made; while the
// download waits for a lost connection, the process ends at once. Ends with
// ExitCodeOf the result, 1603 when the launcher folder cannot be made.
[[noreturn]] void RunSilentInstall(const Switches& switches);

// The removal without its window: Uninstaller::Uninstall, its failure
// reported (ReportUnattended). A termination request is logged and
// otherwise ignored: the removal cannot stop half-way. Ends with 0 (the uninstaller's log then
// deleted) or 1603.
[[noreturn]] void RunSilentUninstall();

// Writes the offline package of /LAYOUT= (WriteOfflinePackage) with a copy
// of this program. Without /S or /PASSIVE, says where it was written or why
// it failed in a box (standard output and the error box on Linux). A
// termination request cancels it. Ends with 0, 1602 or 1603.
[[noreturn]] void RunLayout(const Switches& switches);

}  // namespace lzelvo_setup
