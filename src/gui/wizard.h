// The setup flows behind the window's buttons: the installation, the
// removal, cancel and exit, and the start page's folder choice and game size
// check. All of these run on the GUI thread, called from the window's
// callbacks; the install and uninstall actions start their own threads.
#pragma once

#include <string>

#include "gui/main_window.h"

namespace lzelvo_setup {
namespace gui {

// Install button of the start page.
void WizardInstall();
// Cancel button of the install progress page.
void WizardCancel();
// The window's close button, in both modes: asks whether to exit.
void WizardExit();
// Start button of the uninstall page.
void WizardUninstall();
// Repair button of the start page's installed-version row: checks and
// repairs the installation on the install progress page, then shows what it
// found and did in the row (an alert too when it failed).
void WizardRepair();
// Uninstall button of that row: starts the installed uninstaller and ends.
void WizardUninstallInstalled();
// Change-folder button next to `input` (the game or the launcher folder).
void WizardChooseDir(TextEdit* input);
// Measures the game's size and the game folder's free space on a thread of
// its own; until they arrive the size line says so and Install is inactive.
// Then the size line or, when the game does not fit, the reason; a size that
// cannot be had ends the program through main's error box (offline the size
// line goes instead). The latest call wins over earlier ones still running.
void UpdateGameSize();

// Writes what the removal takes away (the launcher's folder and its size) on
// the uninstall page, or that nothing is installed (then the Start button
// stays inactive: the removal would find no entry). The folder is walked on
// a thread of its own; Start is inactive until it is done.
void DescribeRemoval();

// What the command line asks of the window (the setup's switches).
struct WizardOptions {
  std::string launcher_dir;  // "" keeps the window's default
  std::string games_dir;     // "" keeps the window's default
  bool no_link = false;      // both link options unchecked
  bool no_run = false;       // the agent is not started at the end
  std::string source_dir;    // the offline package to install from; "" the network
  // The progress page only: the install (or in the uninstaller the removal)
  // starts at once, no question is asked, no dialog is shown, and the
  // process ends by itself with its exit code (flows/exit_codes.h): Cancel
  // and the close button cancel the run (1602).
  bool passive = false;
};

// The window the flows drive: its actions bound to the functions above, and
// the window kept for them. Call once, after building the window and before
// styling it; the window must outlive the flows.
void AttachWizard(MainWindow& window);

// Keeps `options` for the flows; call before StyleMainWindow, whose size
// check they change: with `passive` it is skipped (no start page is shown),
// and installing from a package a size that cannot be fetched (offline) is
// not shown instead of ending the program; the installation's own space
// check remains.
void SetWizardOptions(const WizardOptions& options);

// Applies the options of SetWizardOptions to the styled and shown window, on
// the GUI thread with the toolkit lock held, before the event loop: the
// folders and link options of its pages, and with `passive` the start of the
// run (the install or, in the uninstaller, the removal).
void ApplyWizardOptions(bool uninstaller);

// A termination request of a passive run (also its Cancel and close buttons
// and a request to close its window), from any thread: the attempt is
// cancelled and the process ends with 1602 once it is undone (at once while
// the download waits for a lost connection, or when nothing runs yet). A
// removal, which cannot stop half-way, is not cancelled: it runs to its end.
void CancelPassiveRun();

}  // namespace gui
}  // namespace lzelvo_setup
