// The steps of the install and uninstall flows (gui/wizard.cpp), for the
// program's entry and for tests. Callers other than those use gui/wizard.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lzelvo_setup {

struct InstallChoices;
enum class InstallPhase;
struct RepairResult;

namespace gui {

// Flow state: an installation attempt is under way; Exit was confirmed
// during one; the last failure's user message; the progress page's status
// line (toolkit lock held).
extern std::atomic<bool> g_installing;
extern std::atomic<bool> g_exitRequested;
extern std::string g_lastErrorText;
extern std::string g_statusText;

// The status line: `text_template` with its "%s" filled with `percent` while
// an installation is under way, otherwise "TextCancelInstallation".
void SetStatusText(const std::string& text_template, int percent);

// Install thread (the launcher folder made, PrepareLauncherDir, then the
// install sequence with the page as its observer) and the observer's widget
// updates.
void RunInstall(InstallChoices choices);
void OnDownloadProgress(float percent);
void OnInstallProgress(float percent);
void OnInstallPhase(InstallPhase phase);
void OnBytesProgress(InstallPhase phase, std::uint64_t done, std::uint64_t total);
void OnConnectionChanged(bool connected);
// Awake handlers (GUI thread) after a failed installation. The descriptor's
// version installed: back on the start page with the installed version's
// row (ShowInstalledOffer), which offers Repair and Uninstall.
void ShowAlreadyInstalled(void*);
void ShowInstallError(void*);
// The launcher folder could not be made: the error, then the start page.
void ShowPrepareError(void*);

// Repair thread and its awake handler (GUI thread): the start page with what
// the repair found and did.
void RunRepair();
void ShowRepairResult(void*);
// The row's text after a repair: "1,204 files checked, 3 repaired", "1,204
// files checked, all intact" (counts as FormatCount writes them); after a
// cancel that repaired nothing, the installed notice again.
std::string RepairResultText(const RepairResult& result);

// Uninstall thread (the removal sequence, flows/uninstall_sequence.h), its
// progress callback and the closing alerts.
void RunUninstall();
void OnUninstallProgress(float percent);
void ShowUninstallSuccess(void*);
void ShowUninstallError(void*);

// `text` with line breaks put in at blanks so no line is longer than `width`
// characters (UTF-8 aware); a longer word is broken where it reaches the edge.
// Existing line breaks stay.
std::string WrapText(const std::string& text, size_t width);

// The game's installed size in megabytes from the metadata file (its
// "size_install"), read as the downloader's LoadGameSize reads it. Throws
// code 2 when the file does not open and code 3 (kInvalidDescriptor) with
// "size_install" for any content it cannot use, a size out of range
// included.
long long ReadGameSize(const std::string& meta_file);
// The start page's line under the game folder for a game of `megabytes` and
// `free_bytes` on the folder's drive (0: unknown, as GetFreeSpace gives for
// a drive it cannot tell): whether the game fits, and "Needs 1.5 GB · 37.2 GB
// free" or, when it does not fit, the reason with both figures.
struct SpaceLine {
  bool fits;
  std::string text;
};
SpaceLine GameSpaceLine(long long megabytes, std::uint64_t free_bytes);
// The uninstall page's text: the launcher in `location` with its `bytes`
// goes, or, for an empty location, nothing is installed.
std::string RemovalText(const std::string& location, std::uint64_t bytes);
// The folder a pick in the folder picker becomes: for the game, the pick +
// kGamesFolderName + kGameId; for the launcher, the pick + kProductName
// unless the pick already contains it.
std::string ChosenFolder(const std::string& picked, bool games_folder);

}  // namespace gui
}  // namespace lzelvo_setup
