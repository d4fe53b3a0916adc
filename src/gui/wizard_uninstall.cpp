// The uninstaller's flow: what the removal takes away (measured on a thread
// of its own), then the removal on the uninstall thread with its progress
// page, and the closing message. Threads as in wizard.cpp.
#include "gui/wizard.h"

#include "gui/wizard_internal.h"

#include <FL/Fl_Box.H>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "flows/exit_codes.h"
#include "flows/progress_estimate.h"
#include "flows/uninstall_sequence.h"
#include "gui/image_button.h"
#include "gui/main_window.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "gui/uninstall_pages.h"
#include "telemetry/logging.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {

namespace {

RedrawThrottle g_uninstall_throttle;

}  // namespace

void ShowUninstallSuccess(void*) {
  if (!g_passive) Alert(TextTable::Get(TextUninstallSuccess));
  // Nothing went wrong: the log holds nothing the user needs.
  sentry().WaitPending();
  DiscardLogFile();
  EndProcess(0);
}

void ShowUninstallError(void*) {
  if (g_passive) EndPassive(kExitFailed, "Uninstall error: " + g_lastErrorText);
  Alert(FillTexts(TextTable::Get(TextUninstallError), {g_lastErrorText}));
  EndProcess(0);
}

void OnUninstallProgress(float p) {
  const int shown = static_cast<int>(p);
  if (!g_uninstall_throttle.ShouldDraw(p >= 100.0f)) return;
  UpdateWidgets([&] {
    Window().uninstall_progress->bar->value(p);
    const std::string text = FillPercent(TextTable::Get(TextUninstall), shown);
    Window().uninstall_progress->status_label->copy_label(text.c_str());
    Window().uninstall_progress->bar->redraw();
    Window().uninstall_progress->status_label->redraw();
  });
}

namespace {

// The uninstall progress page as the removal's observer.
class UninstallPageObserver : public UninstallObserver {
 public:
  void OnProgress(float percent) override { OnUninstallProgress(percent); }
};

}  // namespace

void RunUninstall() {
  g_lastErrorText.clear();
  UninstallPageObserver observer;
  const UninstallResult result = RunUninstallSequence(UninstallServices::Defaults(), observer);
  if (result.outcome == UninstallOutcome::kFailed) {
    g_lastErrorText = result.user_message;
    ErrorEvent() << "Uninstall error: " << g_lastErrorText;
  }
  Fl::awake(g_lastErrorText.empty() ? ShowUninstallSuccess : ShowUninstallError, nullptr);
}

std::string RemovalText(const std::string& location, std::uint64_t bytes) {
  if (location.empty()) return TextTable::Get(TextNothingInstalled);
  std::string text = FillTexts(TextTable::Get(TextUninstallWhat), {location, FormatBytes(bytes)});
  // A location on a line of its own takes the blanks around it.
  for (const char* blank_break : {" \n", "\n "}) {
    for (size_t at; (at = text.find(blank_break)) != std::string::npos;) text.replace(at, 2, "\n");
  }
  return text;
}

namespace {

// Awake handler (GUI thread): the uninstall page with the plan the walk
// thread measured (owned here from now on).
void ShowRemovalPlan(void* data) {
  const std::unique_ptr<RemovalPlan> plan(static_cast<RemovalPlan*>(data));
  if (!plan->nothing_reason.empty()) Breadcrumb() << "Nothing to remove: " << plan->nothing_reason;
  const std::string& location = plan->location;
  // The folder on a line of its own, cut in the middle when it is longer
  // than the line.
  std::string shown = location;
  if (!shown.empty()) {
    shown = "\n" +
            ElideMiddleInFont(location, Window().uninstall->removal_label->w() - 8,
                              Window().uninstall->removal_label->labelfont(),
                              Window().uninstall->removal_label->labelsize()) +
            "\n";
  }
  Window().uninstall->removal_label->copy_label(RemovalText(shown, plan->bytes).c_str());
  if (location.empty()) {
    Window().uninstall->start_button->deactivate();
  } else {
    Breadcrumb() << "Ready to remove " << plan->bytes << " bytes";
    Window().uninstall->start_button->activate();
  }
  Window().uninstall->redraw();
}

}  // namespace

void DescribeRemoval() {
  // The Start button waits for the walk of the folder, on a thread of its own.
  Window().uninstall->start_button->deactivate();
  std::thread([] {
    auto plan = std::make_unique<RemovalPlan>(PlanRemoval(UninstallServices::Defaults()));
    Fl::awake(ShowRemovalPlan, plan.release());
  }).detach();
}

void WizardUninstall() {
  Breadcrumb() << "Uninstall";
  Window().ShowPage(Window().uninstall_progress);
  Window().uninstall_progress->bar->minimum(0);
  Window().uninstall_progress->bar->maximum(100);
  Window().uninstall_progress->bar->value(0);
  const std::string text = FillPercent(TextTable::Get(TextUninstall), 0);
  Window().uninstall_progress->status_label->copy_label(text.c_str());
  g_uninstall_throttle.Reset();
  g_removing = true;
  std::thread(RunUninstall).detach();
}

}  // namespace gui
}  // namespace lzelvo_setup
