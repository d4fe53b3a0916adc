// The install flow behind the window, cancel and exit, and the command
// line's options; the repair, the removal and the start page's size check
// are in wizard_repair.cpp, wizard_uninstall.cpp and wizard_start_page.cpp.
//
// Threads: the Wizard* actions and the Show* handlers run on the GUI thread
// (the toolkit's callbacks and awake handlers, lock held). RunInstall,
// RunRepair, RunUninstall and the measurements of the start page (the game's
// size and the drive's free space) and of the uninstall page (the folder's
// size) run on their own detached threads; OnDownloadProgress runs on the
// install HTTP client's worker thread. Those threads change widgets only
// inside UpdateWidgets (lock, change, unlock, wake the event loop) and open
// no dialog themselves: they register a handler with Fl::awake.
#include "gui/wizard.h"

#include "gui/wizard_internal.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_ask.H>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "flows/exit_codes.h"
#include "flows/install_sequence.h"
#include "flows/progress_estimate.h"
#include "gui/image_button.h"
#include "gui/install_progress_page.h"
#include "gui/options_page.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "gui/start_page.h"
#include "gui/text_edit.h"
#include "net/downloader.h"
#include "platform/dialog_theme.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/analytics.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {

// Flow state shared by the GUI thread and the flow threads. A Cancel or Exit
// during an attempt goes to the install sequence (RequestInstallCancel),
// which keeps it until its next check point.
std::atomic<bool> g_installing{false};
std::atomic<bool> g_exitRequested{false};
std::string g_lastErrorText;  // written before the awake handler is registered
std::string g_statusText;     // read and written under the toolkit lock
std::atomic<bool> g_passive{false};
std::atomic<bool> g_removing{false};
RedrawThrottle g_install_throttle;

namespace {

// The command line's options: written before the event loop, read by the
// GUI thread and the install thread it starts.
WizardOptions g_options;
// The download waits for a lost connection (the warning icon is shown).
std::atomic<bool> g_connectionLost{false};
// The window the flows drive (AttachWizard).
MainWindow* g_window = nullptr;

constexpr const char kCategory[] = "Wizard";
// The progress page is repainted at most this often (the ends of a phase
// always), so drawing never slows a fast transfer down and the figures stay
// readable.
constexpr auto kMinRedrawInterval = std::chrono::milliseconds(250);
// Dialog texts are broken into lines of at most this many characters: the
// toolkit's dialogs grow as wide as their longest line, and an error detail
// (a path, a checksum) would push the buttons off the screen.
constexpr size_t kDialogLineLength = 72;

}  // namespace

const WizardOptions& Options() { return g_options; }

MainWindow& Window() { return *g_window; }

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }
Sentry::LineWriter ErrorEvent() { return sentry().event_writer(kCategory); }

void EndProcess(int code) {
  sentry().WaitPending();
  TerminateCurrentProcess(code);
}

void EndPassive(int code, const std::string& reason) {
  if (!reason.empty()) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
  }
  Breadcrumb() << "Exit code " << code;
  EndProcess(code);
}

bool AskYesNo(const char* text) {
  DialogTheme theme(&Window());
  const std::string wrapped = WrapText(text, kDialogLineLength);
  return fl_choice("%s", TextTable::Get(TextNo).c_str(), TextTable::Get(TextYes).c_str(), nullptr,
                   wrapped.c_str()) == 1;
}

void Alert(const std::string& text) {
  DialogTheme theme(&Window());
  fl_alert("%s", WrapText(text, kDialogLineLength).c_str());
}

std::string InputValue(TextEdit* input) {
  const char* value = input != nullptr ? input->value() : nullptr;
  return value != nullptr ? value : "";
}

void ShowStartPage() { Window().ShowPage(Window().start); }

bool RedrawThrottle::ShouldDraw(bool phase_end) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (!phase_end && now - last_draw_ < kMinRedrawInterval) return false;
  last_draw_ = now;
  return true;
}

void RedrawThrottle::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_draw_ = {};
}

namespace {

// What the install progress page shows, fed by the observer's threads.
class InstallFigures {
 public:
  void Phase(InstallPhase phase) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
    has_bytes_ = false;
    estimate_.Reset();
  }
  void Bytes(InstallPhase phase, std::uint64_t done, std::uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase != phase_) return;  // a count of a phase already left
    has_bytes_ = true;
    done_ = done;
    total_ = total;
    estimate_.Add(done, total);
  }
  void Bar(float value) {
    std::lock_guard<std::mutex> lock(mutex_);
    bar_ = value;
  }
  void Reset() {
    Phase(InstallPhase::kPreparing);
    Bar(0);
  }
  // The status line (the phase) and the line of figures under the bar.
  void Texts(std::string* status, std::string* figures, float* bar) {
    std::lock_guard<std::mutex> lock(mutex_);
    *bar = bar_;
    figures->clear();
    switch (phase_) {
      case InstallPhase::kDownloading:
        *status = TextTable::Get(TextPhaseDownloading);
        break;
      case InstallPhase::kInstalling:
        *status = TextTable::Get(TextPhaseUnpacking);
        break;
      case InstallPhase::kFinishing:
        *status = TextTable::Get(TextPhaseFinishing);
        return;
      default:
        *status = FillPercent(TextTable::Get(TextInstall), 0);
        return;
    }
    if (!has_bytes_) return;
    *figures = FormatBytesOfTotal(done_, total_);
    if (const auto speed = estimate_.BytesPerSecond()) {
      *figures += kSeparator + FormatSpeed(*speed);
      if (const auto left = estimate_.SecondsLeft()) {
        *figures += kSeparator + FormatTimeLeft(*left);
      }
    }
  }

 private:
  static constexpr const char* kSeparator = "  \xC2\xB7  ";  // a middle dot
  std::mutex mutex_;
  InstallPhase phase_ = InstallPhase::kPreparing;
  bool has_bytes_ = false;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  float bar_ = 0;
  ProgressEstimate estimate_;
};

InstallFigures g_figures;

// Redraws the install progress page from g_figures (throttled).
void ShowInstallProgress(bool phase_end) {
  if (!g_install_throttle.ShouldDraw(phase_end)) return;
  std::string status, figures;
  float bar = 0;
  g_figures.Texts(&status, &figures, &bar);
  UpdateWidgets([&] {
    g_statusText = g_installing ? status : TextTable::Get(TextCancelInstallation);
    Window().install_progress->status_label->copy_label(g_statusText.c_str());
    Window().install_progress->figures_label->copy_label(g_installing ? figures.c_str() : "");
    Window().install_progress->bar->value(bar);
    Window().install_progress->redraw();
  });
}

// The install thread's end after a cancel: the process ends when Exit was
// confirmed, otherwise the start page comes back.
void FinishCancelled() {
  if (g_exitRequested) EndProcess(0);
  UpdateWidgets([] { ShowStartPage(); });
}

std::string ReadValue(const std::string& key, const char* name) {
  return ReadRegistryString(key, name);
}

}  // namespace

std::string WrapText(const std::string& text, size_t width) {
  std::string out;
  size_t column = 0;                      // characters on the current output line
  size_t last_space = std::string::npos;  // in `out`, on the current line
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += c;
      column = 0;
      last_space = std::string::npos;
      continue;
    }
    out += c;
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // inside a UTF-8 character
    if (c == ' ') last_space = out.size() - 1;
    if (++column <= width) continue;
    if (last_space != std::string::npos) {
      out[last_space] = '\n';
      column = 0;
      for (size_t j = last_space + 1; j < out.size(); ++j) {
        if ((static_cast<unsigned char>(out[j]) & 0xC0) != 0x80) ++column;
      }
    } else {
      // One word longer than a line: break it where it reaches the edge.
      const char last = out.back();
      out.back() = '\n';
      out += last;
      column = 1;
    }
    last_space = std::string::npos;
  }
  return out;
}

void SetStatusText(const std::string& text_template, int percent) {
  if (g_installing) {
    g_statusText = FillPercent(text_template, percent);
  } else {
    g_statusText = TextTable::Get(TextCancelInstallation);
  }
}

void OnDownloadProgress(float p) {
  g_figures.Bar(p);
  ShowInstallProgress(p >= 100.0f);
}

void OnInstallProgress(float p) {
  g_figures.Bar(p + 100.0f);
  ShowInstallProgress(p >= 100.0f);
}

void OnInstallPhase(InstallPhase phase) {
  g_figures.Phase(phase);
  ShowInstallProgress(true);
}

void OnBytesProgress(InstallPhase phase, std::uint64_t done, std::uint64_t total) {
  g_figures.Bytes(phase, done, total);
  ShowInstallProgress(false);
}

void OnConnectionChanged(bool connected) {
  // The install sequence has sent the analytics event before.
  g_connectionLost = !connected;
  UpdateWidgets([connected] { Window().install_progress->ShowConnection(connected); });
}

void ShowAlreadyInstalled(void*) {
  ShowStartPage();
  Window().start->ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
}

void ShowPrepareError(void*) {
  Alert(g_lastErrorText);
  ShowStartPage();
}

void ShowInstallError(void*) {
  const std::string text = FillTexts(TextTable::Get(TextInstallError), {g_lastErrorText});
  if (AskYesNo(text.c_str())) {
    ShowStartPage();
    return;
  }
  EndProcess(0);
}

namespace {

// The progress page as the install sequence's observer.
class WizardObserver : public InstallObserver {
 public:
  void OnPhase(InstallPhase phase) override { gui::OnInstallPhase(phase); }
  void OnDownloadProgress(float percent) override { gui::OnDownloadProgress(percent); }
  void OnBytesProgress(InstallPhase phase, std::uint64_t done, std::uint64_t total) override {
    gui::OnBytesProgress(phase, done, total);
  }
  void OnInstallProgress(float percent) override { gui::OnInstallProgress(percent); }
  void OnConnectionChanged(bool connected) override { gui::OnConnectionChanged(connected); }
};

}  // namespace

namespace {

// Makes the launcher folder for the attempt and notes whether the attempt
// owns it. A failure is reported (the alert from the GUI thread, or the end
// of a passive run) and returns false.
bool MakeLauncherDir(InstallChoices* choices) {
  Breadcrumb() << "Create dir: " << choices->launcher_dir;
  try {
    choices->owns_launcher_dir = PrepareLauncherDir(choices->launcher_dir);
    return true;
  } catch (const error::exception& e) {
    ErrorEvent() << "Create dir error: " << e.what();
    if (g_passive) EndPassive(kExitFailed, "Create dir error: " + e.UserMessage());
    g_lastErrorText = e.UserMessage();
    g_installing = false;
    Fl::awake(ShowPrepareError, nullptr);
    return false;
  }
}

}  // namespace

void RunInstall(InstallChoices choices) {
  if (!MakeLauncherDir(&choices)) return;
  Analytics events;
  InstallServices services = InstallServices::Defaults();
  services.source_dir = g_options.source_dir;
  // Installing from an offline package sends nothing anywhere.
  if (g_options.source_dir.empty()) {
    services.send_event = [&events](const std::string& event) { events.send(event); };
  }
  if (g_options.no_run) {
    services.start_agent = [](const std::string&, const std::string&) {
      Breadcrumb() << "The agent is not started (/NORUN)";
    };
  }
  WizardObserver observer;
  const InstallResult result = RunInstallSequence(choices, services, observer);
  switch (result.outcome) {
    case InstallOutcome::kInstalled:
      EndProcess(0);
    case InstallOutcome::kCancelled:
      if (g_passive) EndPassive(kExitCancelled, "Installation cancelled");
      FinishCancelled();
      return;
    case InstallOutcome::kAlreadyInstalled:
      if (g_passive) {
        Breadcrumb() << "Already installed at this version";
        EndPassive(kExitSuccess);
      }
      break;
    case InstallOutcome::kFailed:
      break;
  }
  g_lastErrorText = result.user_message;
  ErrorEvent() << "Install error: " << g_lastErrorText;
  if (g_passive) EndPassive(ExitCodeOf(result), "Install error: " + g_lastErrorText);
  g_installing = false;
  Fl::awake(
      result.outcome == InstallOutcome::kAlreadyInstalled ? ShowAlreadyInstalled : ShowInstallError,
      nullptr);
}

void WizardInstall() {
  Breadcrumb() << "Install";
  g_installing = true;
  g_exitRequested = false;
  // A Cancel of an earlier attempt must not end this one.
  ResetInstallCancel();

  if (IsProcessRunning(kLauncherExe)) {
    if (g_passive) {
      Breadcrumb() << "Closing the running launcher";
    } else if (!AskYesNo(TextTable::Get(TextCloseLauncher).c_str())) {
      Breadcrumb() << "Cancel installation";
      EndProcess(0);
    }
    KillProcess(kLauncherExe);
  }

  Window().ShowPage(Window().install_progress);
  SetStatusText(TextTable::Get(TextInstall), 0);
  Window().install_progress->Begin(g_statusText, 200);
  g_install_throttle.Reset();
  g_figures.Reset();

  InstallChoices choices;
  choices.launcher_dir = InputValue(Window().options->launcher_dir_edit);
  choices.games_dir = InputValue(Window().start->game_dir_edit);
  choices.launcher_link = Window().options->launcher_link_checkbox->value() != 0;
  choices.game_link = Window().options->game_link_checkbox->value() != 0;
  choices.auto_play = Window().options->auto_play_checkbox->value() != 0;
  // The launcher folder is made on the install thread (a network drive may
  // keep it waiting).
  std::thread(RunInstall, choices).detach();
}

void WizardUninstallInstalled() {
  const std::string key = GetProductUninstallKey();
  const std::string command = ReadValue(key, "UninstallString");
  const std::string location = ReadValue(key, "InstallLocation");
  Breadcrumb() << "Uninstall the installed launcher";
  StartProcess(location, command);
  EndProcess(0);
}

void WizardCancel() {
  if (g_passive) CancelPassiveRun();
  RequestInstallCancel();
  g_installing = false;
  if (Window().install_progress->connection_icon->visible()) {
    analytics().send("launcher-installer-exit-after-disconnect");
    EndProcess(0);
  }
  // The status line turns into "Cancel installation..." at once, not only at
  // the next progress report.
  SetStatusText(TextTable::Get(TextInstall), 0);
  Window().install_progress->status_label->copy_label(g_statusText.c_str());
  Window().install_progress->figures_label->copy_label("");
  Window().install_progress->redraw();
}

void WizardExit() {
  if (g_passive) {
    // No question: closing a passive run cancels it.
    CancelPassiveRun();
    return;
  }
  Fl::lock();
  Breadcrumb() << "Exit";
  if (!AskYesNo(TextTable::Get(TextExit).c_str())) {
    Fl::unlock();
    return;
  }
  if (g_installing) {
    g_exitRequested = true;
    RequestInstallCancel();
    g_installing = false;
    if (!Window().install_progress->connection_icon->visible()) {
      Fl::unlock();
      return;
    }
    analytics().send("launcher-installer-exit-after-disconnect");
    EndProcess(0);
  }
  EndProcess(0);
}

void AttachWizard(MainWindow& window) {
  g_window = &window;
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
  window.SetActions(actions);
}

void SetWizardOptions(const WizardOptions& options) {
  g_options = options;
  g_passive = options.passive;
}

void ApplyWizardOptions(bool uninstaller) {
  if (!uninstaller) {
    if (!g_options.launcher_dir.empty())
      SetPathField(Window().options->launcher_dir_edit, g_options.launcher_dir.c_str());
    if (!g_options.games_dir.empty()) {
      SetPathField(Window().start->game_dir_edit, g_options.games_dir.c_str());
      UpdateGameSize();
    }
    if (g_options.no_link) {
      Window().options->launcher_link_checkbox->value(0);
      Window().options->game_link_checkbox->value(0);
    }
  }
  if (!g_passive) return;
  Breadcrumb() << (uninstaller ? "Passive uninstall" : "Passive install");
  // A request to close the window (Escape, the system's close) cancels the
  // run: by default it would hide the window and end the event loop, and
  // with it the process, as if the run had succeeded.
  (&Window())->callback([](Fl_Widget*, void*) { CancelPassiveRun(); });
  if (uninstaller) {
    WizardUninstall();
  } else {
    WizardInstall();
  }
}

void CancelPassiveRun() {
  if (g_removing) {
    Breadcrumb() << "Cancel ignored: the removal cannot stop half-way";
    return;
  }
  Breadcrumb() << "Passive run cancelled";
  RequestInstallCancel();
  // Nothing to undo yet, or a download that waits for the network, which no
  // cancel ends: the run ends here.
  if (!g_installing || g_connectionLost) EndPassive(kExitCancelled, "Cancelled");
}

}  // namespace gui
}  // namespace lzelvo_setup
