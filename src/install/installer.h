// Installs a downloaded launcher distribution: stops a running launcher,
// registers the product in the list of installed programs, unpacks the
// archive into the launcher folder with progress and puts the launcher's
// shortcut on the desktop. Runs on the install thread; the install sequence
// has created the folder before and cleans up after an error or a cancel (the
// installer undoes nothing itself, but reports what it made).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/folders.h"

namespace lzelvo_setup {

// Set by the GUI thread when the user cancels or closes the window during an
// installation; read by the extraction's cancel check. Installer::Install
// clears it when it starts; it stays set after a cancelled run until the next
// one, so the install flow reads it after Install returns.
extern std::atomic<bool> g_installCancelled;

// What one Installer::Install call made, filled in as it goes, so the caller
// can undo exactly that after a failure or a cancel.
struct InstallReport {
  // The entry held a "Version" before the call: an installation is being
  // upgraded, and its entry is left alone until the new one is complete.
  bool upgrade = false;
  // The call wrote values to the product entry.
  bool entry_written = false;
  // The desktop link did not exist before and the call created it.
  bool link_created = false;
  // Unpacked, linked (when asked) and registered with its "Version".
  bool completed = false;
};

class Installer {
 public:
  // Installs `archive` (the 7z distribution) of `version` into `folder`:
  //   1. breadcrumb "Install: <archive>, <folder>, , <1|0>" ("Installer");
  //   2. KillLauncherProcess; 3. clears g_installCancelled;
  //   4. writes the product entry (GetProductUninstallKey) in this order:
  //      DisplayName, DisplayIcon, InstallLocation, NoModify, NoRepair,
  //      Publisher, UninstallString, QuietUninstallString (created through
  //      CreateProductUninstallKey, which records keys above it that it
  //      makes); when the entry already holds a
  //      "Version" (an upgrade) these are written after step 6 instead, so a
  //      failed or killed upgrade leaves the old entry as it was;
  //   5. unpacks the archive into `folder`, reporting 0..100 to `progress`
  //      (100 at once for an archive of empty files only) and the bytes
  //      written of the unpacked size to `bytes_progress` (may be empty);
  //   6. with `create_link`, creates the desktop link named after "TextTitle";
  //   7. writes DisplayVersion (`version`), EstimatedSize (a DWORD: the
  //      unpacked bytes in KB, rounded up) and InstallDate (today, local time,
  //      "yyyymmdd"), then "Version" last: an entry with a "Version" always describes a
  //      complete installation, which is what "already installed" relies on.
  // UninstallString holds the uninstaller's path in double quotes, so that a
  // blank in the folder cannot change which program the system starts.
  // A cancel (g_installCancelled) stops the unpacking and Install returns
  // normally without steps 6 and 7 (no link to a partial folder); a cancel
  // that comes after the unpacking skips them too.
  // Throws lzelvo_setup::error::exception: code 10 from a registry write;
  // code 17 with the failure's description from the unpacking (the files
  // unpacked so far stay, no "Version" is written); code 13 (or 6) from the
  // link. `report` (may be null) says what was made, also when it throws.
  static void Install(
      const std::string& archive, const std::string& version, const std::string& folder,
      bool create_link, const PercentCallback& progress, InstallReport* report = nullptr,
      const std::function<void(std::uint64_t done, std::uint64_t total)>& bytes_progress = {});

  // Ends every process named kLauncherExe. A std::exception from that is
  // sent as the error event "KillLauncherProcess error: <text>" of
  // "Installer"; never throws.
  static void KillLauncherProcess();
};

// The UninstallString of an installation in `folder`: the quoted path of
// kUninstallerExe in it.
std::string UninstallCommand(const std::string& folder);

// The QuietUninstallString: UninstallCommand + " " + kQuietSwitch, the
// uninstaller's removal without a window.
std::string QuietUninstallCommand(const std::string& folder);

// An entry's "EstimatedSize" for `bytes`: kilobytes rounded up, at most the
// largest DWORD.
std::uint32_t EstimatedSizeKb(std::uint64_t bytes);

}  // namespace lzelvo_setup
