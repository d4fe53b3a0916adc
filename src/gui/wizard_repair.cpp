// The repair behind the installed version's row: the repair thread with the
// install progress page as its observer, and the row with what it found and
// did. Threads as in wizard.cpp.
#include "gui/wizard.h"

#include "gui/wizard_internal.h"

#include <FL/Fl_Box.H>

#include <atomic>
#include <string>
#include <thread>

#include "base/build_constants.h"
#include "flows/install_sequence.h"
#include "flows/progress_estimate.h"
#include "flows/repair_sequence.h"
#include "gui/install_progress_page.h"
#include "gui/main_window.h"
#include "gui/progress.h"
#include "gui/start_page.h"
#include "platform/process.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {

// The outcome picks one of three texts: kIntact shows only the checked count, and kCancelled with
// nothing repaired shows the installed notice. Every other case, kRepaired, kFailed, or kCancelled
// after some repairs, shows both counts; for example kFailed with 1204 checked and 2 repaired
// gives "1,204 files checked, 2 repaired".
std::string RepairResultText(const RepairResult& result) {
  if (result.outcome == RepairOutcome::kIntact) {
    return FillTexts(TextTable::Get(TextRepairIntact), {FormatCount(result.checked)});
  }
  if (result.outcome == RepairOutcome::kCancelled && result.repaired == 0) {
    return TextTable::Get(TextAlreadyInstalledNotice);
  }
  return FillTexts(TextTable::Get(TextRepairDone),
                   {FormatCount(result.checked), FormatCount(result.repaired)});
}

namespace {

RepairResult g_repairResult;  // written before ShowRepairResult is registered

// The install progress page during a repair: the phase on the status line,
// its percentage under the bar; the bar runs over the three phases.
void ShowRepairProgress(RepairPhase phase, float percent, bool phase_end) {
  // The throttle lets a draw through at a phase end even inside the 250 ms window, so each phase's
  // 0 % start (from OnPhase) and its 100 % end are never dropped.
  if (!g_install_throttle.ShouldDraw(phase_end)) return;
  const TextId status = phase == RepairPhase::kChecking   ? TextPhaseChecking
                        : phase == RepairPhase::kFetching ? TextPhaseDownloading
                                                          : TextPhaseRepairing;
  const std::string figures = std::to_string(static_cast<int>(percent)) + " %";
  // The bar's range is the 300 given to Begin in WizardRepair, 100 per phase; a phase whose enum
  // value is 1 at 40 % puts the bar at 140.
  const float bar = static_cast<float>(static_cast<int>(phase)) * 100.0f + percent;
  // UpdateWidgets runs the lambda at once under the toolkit lock, so capturing the locals by
  // reference is sound.
  UpdateWidgets([&] {
    // Once g_installing is cleared, the cancelling text replaces the phase and the figures go
    // blank.
    g_statusText = g_installing ? TextTable::Get(status) : TextTable::Get(TextCancelInstallation);
    Window().install_progress->status_label->copy_label(g_statusText.c_str());
    Window().install_progress->figures_label->copy_label(g_installing ? figures.c_str() : "");
    Window().install_progress->bar->value(bar);
    Window().install_progress->redraw();
  });
}

class RepairPageObserver : public RepairObserver {
 public:
  void OnPhase(RepairPhase phase) override {
    phase_ = phase;
    ShowRepairProgress(phase, 0.0f, true);
  }
  void OnProgress(float percent) override {
    // Reaching 100 % counts as a phase end, so each phase's last value is drawn.
    ShowRepairProgress(phase_, percent, percent >= 100.0f);
  }
  void OnConnectionChanged(bool connected) override { gui::OnConnectionChanged(connected); }

 private:
  std::atomic<RepairPhase> phase_{RepairPhase::kChecking};
};

}  // namespace

// Runs on the GUI thread through Fl::awake; the row is set first, then a failure's alert is shown
// over it.
void ShowRepairResult(void*) {
  ShowStartPage();
  Window().start->ShowInstalledOffer(RepairResultText(g_repairResult));
  if (g_repairResult.outcome == RepairOutcome::kFailed) {
    Alert(FillTexts(TextTable::Get(TextRepairError), {g_repairResult.user_message}));
  }
}

// Runs on a detached thread; the observer lives on this stack for the whole sequence, which polls
// InstallCancelRequested for a cancel.
void RunRepair() {
  InstallServices services = InstallServices::Defaults();
  RepairPageObserver observer;
  const RepairResult result =
      RunRepairSequence(services, observer, [] { return InstallCancelRequested(); });
  // A cancel that came with a confirmed Exit ends the process here with 0, so no result is shown.
  if (result.outcome == RepairOutcome::kCancelled && g_exitRequested) EndProcess(0);
  g_installing = false;
  if (result.outcome == RepairOutcome::kFailed) {
    ErrorEvent() << "Repair error: " << result.user_message << ": " << result.detail;
  }
  // Stored before Fl::awake, so the handler reads the finished result.
  g_repairResult = result;
  Fl::awake(ShowRepairResult, nullptr);
}

// Declining to close the running launcher leaves the start page as it is; otherwise the flags, the
// cancel request and the throttle are reset before the thread starts, so a previous run's state
// cannot cancel or suppress this one.
void WizardRepair() {
  Breadcrumb() << "Repair";
  if (IsProcessRunning(kLauncherExe)) {
    if (!AskYesNo(TextTable::Get(TextCloseLauncher).c_str())) return;
    KillProcess(kLauncherExe);
  }
  g_installing = true;
  g_exitRequested = false;
  ResetInstallCancel();
  Window().ShowPage(Window().install_progress);
  g_statusText = TextTable::Get(TextPhaseChecking);
  Window().install_progress->Begin(g_statusText, 300);
  g_install_throttle.Reset();
  std::thread(RunRepair).detach();
}

}  // namespace gui
}  // namespace lzelvo_setup
