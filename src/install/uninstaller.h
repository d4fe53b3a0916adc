// Removes the installed launcher: stops it, deletes its installation folder,
// its per-user folder, its desktop link, its uninstall entry and its data
// folder, reporting one overall percentage. Runs on the uninstall thread of
// the uninstall flow, from a temporary copy of the program.
#pragma once

#include <string>

#include "platform/folders.h"

namespace lzelvo_setup {

class Uninstaller {
 public:
  // In this order, breadcrumbs in "Uninstaller":
  //   1. KillLauncherProcess;
  //   2. reads "InstallLocation" of the product entry (GetProductUninstallKey)
  //      and resolves and checks it (internal::ResolveInstallLocation);
  //   3. removes the installation folder (progress 0..25; a location that
  //      no longer exists counts as removed): the folders on its way
  //      resolved, its last name never followed, so a location that is
  //      itself a link goes as the link, and a folder in it replaced by a
  //      link while it is removed goes as that link (RemoveDirectoryTree);
  //   4. removes GetLauncherUserDir (25..50);
  //   5. removes the desktop link named after "TextTitle" when it exists
  //      (a link the user already deleted is skipped without a breadcrumb);
  //   6. deletes the product entry and the keys above it that the setup
  //      created, while they are empty (DeleteProductUninstallKey);
  //   7. removes GetLauncherDataDir (50..75), then the publisher's folder
  //      above it when that is empty;
  //   8. progress(100).
  // Links inside the removed folders are deleted as links; what they point to
  // is never touched. `progress` may be empty.
  // Throws lzelvo_setup::error::exception, ending the run where it fails;
  // whatever was removed before stays removed:
  //   - code 10 ("RegOpenKeyEx: " / "RegQueryValueEx: ") when the entry or
  //     its "InstallLocation" is missing: nothing of the launcher is removed;
  //   - code 12 "<location>: refusing to remove this folder" when the
  //     location is not a folder the launcher may own (see
  //     internal::CheckInstallLocation): nothing is removed;
  //   - code 12 from the first file, folder or link that cannot be deleted,
  //     with its path (the entry stays when this happens in the
  //     installation folder, the per-user folder or at the link);
  //   - code 10 ("RegDeleteKey: ") when the entry cannot be deleted.
  static void Uninstall(const PercentCallback& progress);

  // Ends every process named kLauncherExe. A std::exception from that is
  // recorded as the breadcrumb "KillLauncherProcess error: <text>"; never
  // throws.
  static void KillLauncherProcess();
};

// The launcher's desktop link: GetDesktopDir + the text of "TextTitle" +
// kLinkExtension.
std::string LauncherLinkPath();

namespace internal {

// Throws code 12 unless `location` may be removed as a whole: it must be an
// absolute path, not a drive or file-system root, not a system folder (POSIX:
// /usr, /etc, /bin, /home, /var, ... ; Windows: any drive's \Windows,
// \Program Files, \Program Files (x86), \ProgramData, \Users), and neither
// equal to nor above the user's home, desktop, local or roaming
// application-data folder or the temporary folder. Paths are compared after
// removing ".", ".." and doubled or trailing separators (Windows: without
// regard to letter case).
void CheckInstallLocation(const std::string& location);

// What Uninstall removes for `location`: CheckInstallLocation of the text,
// then the location resolved (ResolvePath: every link, ".", ".." and
// repeated separator), then CheckInstallLocation of the resolved path, then
// checks by identity, so that no other name of a folder (a link, a bind
// mount, a junction) gets past them: the resolved folder must be a folder,
// not a mount point, not the same folder as a protected one or a folder above
// a personal one, and not inside a system tree. Returns the location with the
// folders on its way resolved and its last name kept (the resolved path when
// that name is "." or ".."), so that a location that is itself a link is
// removed as the link, never through it; "" when nothing of that name
// exists. Throws code 12 "<location>: refusing to remove this folder" when
// any check fails or the location exists but cannot be resolved (a link to
// nothing, a loop).
std::string ResolveInstallLocation(const std::string& location);

}  // namespace internal

}  // namespace lzelvo_setup
