// The steps of the install and uninstall flows, shared by the flows' files
// (gui/wizard.cpp: the install, cancel and exit, the options; wizard_repair.cpp;
// wizard_uninstall.cpp; wizard_start_page.cpp: the size check and the folder
// choice) and for tests. Callers other than those use gui/wizard.h.
#pragma once

#include <FL/Fl.H>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "telemetry/sentry.h"

namespace lzelvo_setup {

class MainWindow;
class TextEdit;
struct InstallChoices;
enum class InstallPhase;
struct RepairResult;

namespace gui {

struct WizardOptions;

// The window the flows drive (AttachWizard) and the command line's options
// (SetWizardOptions).
MainWindow& Window();
const WizardOptions& Options();

// Breadcrumbs and error events of the flows ("Wizard").
Sentry::LineWriter Breadcrumb();
Sentry::LineWriter ErrorEvent();

// Ends the process after the error reports still on their way have left.
[[noreturn]] void EndProcess(int code);
// The end of a passive run: `reason` (when given) on standard error, which
// is where a run without questions says why it ended, then the exit code.
[[noreturn]] void EndPassive(int code, const std::string& reason = "");

// Dialogs over the window (GUI thread), their texts wrapped (WrapText):
// a yes/no question, true only when the second button ("TextYes") was
// pressed; an alert.
bool AskYesNo(const char* text);
void Alert(const std::string& text);

// A path field's value; "" for none.
std::string InputValue(TextEdit* input);

// The start page as the visible page.
void ShowStartPage();

// A block of widget changes from a thread other than the GUI thread.
template <typename Change>
void UpdateWidgets(Change&& change) {
  Fl::lock();
  change();
  Fl::unlock();
  Fl::awake();
}

// Throttles progress repaints: at most one every 250 ms, except at the end
// of a phase. Thread-safe.
class RedrawThrottle {
 public:
  bool ShouldDraw(bool phase_end);
  void Reset();

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_draw_{};
};

// Flow state: an installation attempt is under way; Exit was confirmed
// during one; the last failure's user message; the progress page's status
// line (toolkit lock held).
extern std::atomic<bool> g_installing;
extern std::atomic<bool> g_exitRequested;
extern std::string g_lastErrorText;
extern std::string g_statusText;
// A passive run (no question, no dialog); the removal runs (it cannot stop
// half-way, so a passive run's cancel waits).
extern std::atomic<bool> g_passive;
extern std::atomic<bool> g_removing;
// The install progress page's repaints, also during a repair.
extern RedrawThrottle g_install_throttle;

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
