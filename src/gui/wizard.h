// The setup flows behind the window's buttons: the installation, the
// removal, cancel and exit, and the start page's folder choice and game size
// check. All of these run on the GUI thread, called from the window's
// callbacks; the install and uninstall actions start their own threads.
#pragma once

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
// Change-folder button next to `input` (gameDirEdit or launcherDirEdit).
void WizardChooseDir(TextEdit* input);
// Writes the size label and checks the game folder's free space.
void UpdateGameSize();

// Writes what the removal takes away (the launcher's folder and its size) on
// the uninstall page, or that nothing is installed (then the Start button is
// inactive: the removal would find no entry).
void DescribeRemoval();

// The window's actions bound to the functions above; the program hands it to
// SetWindowActions before styling the window.
inline WindowActions WizardWindowActions() {
  WindowActions actions;
  actions.install = WizardInstall;
  actions.cancel = WizardCancel;
  actions.exit = WizardExit;
  actions.uninstall = WizardUninstall;
  actions.choose_dir = WizardChooseDir;
  actions.update_game_size = UpdateGameSize;
  actions.describe_removal = DescribeRemoval;
  actions.repair = WizardRepair;
  actions.uninstall_installed = WizardUninstallInstalled;
  return actions;
}

}  // namespace gui
}  // namespace lzelvo_setup
