// The install and uninstall flows behind the window.
//
// Threads: the Wizard* actions and the Show* handlers run on the GUI thread
// (the toolkit's callbacks and awake handlers, lock held). RunInstall and
// RunUninstall run on their own detached threads; OnDownloadProgress runs on
// the install HTTP client's worker thread. Those threads change widgets only
// inside UpdateWidgets (lock, change, unlock, wake the event loop) and open no
// dialog themselves: they register a handler with Fl::awake.
#include "gui/wizard.h"

#include "gui/wizard_internal.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_ask.H>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "flows/exit_codes.h"
#include "flows/install_sequence.h"
#include "flows/progress_estimate.h"
#include "flows/repair_sequence.h"
#include "gui/image_button.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "install/uninstaller.h"
#include "net/downloader.h"
#include "platform/dialog_theme.h"
#include "platform/folders.h"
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

namespace {

// The command line's options: written before the event loop, read by the
// GUI thread and the install thread it starts.
WizardOptions g_options;
std::atomic<bool> g_passive{false};
// The download waits for a lost connection (the warning icon is shown).
std::atomic<bool> g_connectionLost{false};
// The removal runs: it cannot stop half-way, so a passive run's cancel waits.
std::atomic<bool> g_removing{false};

constexpr const char kCategory[] = "Wizard";
// The progress page is repainted at most this often (the ends of a phase
// always), so drawing never slows a fast transfer down and the figures stay
// readable.
constexpr auto kMinRedrawInterval = std::chrono::milliseconds(250);
// Dialog texts are broken into lines of at most this many characters: the
// toolkit's dialogs grow as wide as their longest line, and an error detail
// (a path, a checksum) would push the buttons off the screen.
constexpr size_t kDialogLineLength = 72;

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }
Sentry::LineWriter ErrorEvent() { return sentry().event_writer(kCategory); }

// Ends the process after the error reports still on their way have left.
[[noreturn]] void EndProcess(int code) {
  sentry().WaitPending();
  TerminateCurrentProcess(code);
}

// The end of a passive run: `reason` (when given) on standard error, which
// is where a run without questions says why it ended, then the exit code.
[[noreturn]] void EndPassive(int code, const std::string& reason = "") {
  if (!reason.empty()) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
  }
  Breadcrumb() << "Exit code " << code;
  EndProcess(code);
}

// A block of widget changes from a thread other than the GUI thread.
template <typename Change>
void UpdateWidgets(Change&& change) {
  Fl::lock();
  change();
  Fl::unlock();
  Fl::awake();
}

// Yes/no question; true only when the second button ("TextYes") was pressed.
bool AskYesNo(const char* text) {
  DialogTheme theme(mainWindow);
  const std::string wrapped = WrapText(text, kDialogLineLength);
  return fl_choice("%s", TextTable::Get("TextNo"), TextTable::Get("TextYes"), nullptr,
                   wrapped.c_str()) == 1;
}

void Alert(const std::string& text) {
  DialogTheme theme(mainWindow);
  fl_alert("%s", WrapText(text, kDialogLineLength).c_str());
}

std::string InputValue(TextEdit* input) {
  const char* value = input != nullptr ? input->value() : nullptr;
  return value != nullptr ? value : "";
}

// Throttles progress repaints: at most one per kMinRedrawInterval, except
// at the end of a phase.
class RedrawThrottle {
 public:
  bool ShouldDraw(bool phase_end) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (!phase_end && now - last_draw_ < kMinRedrawInterval) return false;
    last_draw_ = now;
    return true;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_draw_ = {};
  }

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_draw_{};
};

RedrawThrottle g_install_throttle;
RedrawThrottle g_uninstall_throttle;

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
    installStatusLabel->copy_label(g_statusText.c_str());
    installFiguresLabel->copy_label(g_installing ? figures.c_str() : "");
    installProgress->value(bar);
    installProgressPage->redraw();
  });
}

void ShowStartPage() { GoToFirstPage(); }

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
  UpdateWidgets([connected] {
    if (!connected) {
      connectionLabel->copy_label(TextTable::Get("TextConnectionProblem"));
      connectionLabel->labelcolor(palette::kWarning);
      connectionLabel->show();
      connectionIcon->show();
      loadingProblemLabel->copy_label(TextTable::Get("TextLoadingProblem"));
      loadingProblemLabel->show();
      checkConnectionLabel->copy_label(TextTable::Get("TextCheckConnection"));
      checkConnectionLabel->show();
    } else if (connectionLabel->visible()) {
      connectionLabel->copy_label(TextTable::Get("TextConnectionRetrieved"));
      connectionLabel->labelcolor(palette::kHintText);
      connectionIcon->hide();
      loadingProblemLabel->hide();
      checkConnectionLabel->hide();
    }
    installProgressPage->redraw();
  });
}

void ShowAlreadyInstalled(void*) {
  ShowStartPage();
  ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
}

void ShowInstallError(void*) {
  const std::string text = FillTexts(TextTable::Get("TextInstallError"), {g_lastErrorText});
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

void RunInstall(const InstallChoices& choices) {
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
    } else if (!AskYesNo(TextTable::Get("TextCloseLauncher"))) {
      Breadcrumb() << "Cancel installation";
      EndProcess(0);
    }
    KillProcess(kLauncherExe);
  }

  connectionLabel->hide();
  connectionIcon->hide();
  loadingProblemLabel->hide();
  checkConnectionLabel->hide();
  wizard->value(installProgressPage);

  SetStatusText(TextTable::Get(TextInstall), 0);
  installStatusLabel->copy_label(g_statusText.c_str());
  installFiguresLabel->copy_label("");
  installProgress->minimum(0);
  installProgress->maximum(200);
  installProgress->value(0);
  g_install_throttle.Reset();
  g_figures.Reset();

  InstallChoices choices;
  choices.launcher_dir = InputValue(launcherDirEdit);
  choices.games_dir = InputValue(gameDirEdit);
  choices.launcher_link = launcherLinkCheckbox->value() != 0;
  choices.game_link = gameLinkCheckbox->value() != 0;
  choices.auto_play = autoPlayCheckbox->value() != 0;
  Breadcrumb() << "Create dir: " << choices.launcher_dir;
  try {
    choices.owns_launcher_dir = PrepareLauncherDir(choices.launcher_dir);
  } catch (const error::exception& e) {
    ErrorEvent() << "Create dir error: " << e.what();
    if (g_passive) EndPassive(kExitFailed, "Create dir error: " + e.UserMessage());
    Alert(e.UserMessage());
    g_installing = false;
    ShowStartPage();
    return;
  }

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

// Repair.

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
  if (!g_install_throttle.ShouldDraw(phase_end)) return;
  const TextId status = phase == RepairPhase::kChecking   ? TextPhaseChecking
                        : phase == RepairPhase::kFetching ? TextPhaseDownloading
                                                          : TextPhaseRepairing;
  const std::string figures = std::to_string(static_cast<int>(percent)) + " %";
  const float bar = static_cast<float>(static_cast<int>(phase)) * 100.0f + percent;
  UpdateWidgets([&] {
    g_statusText = g_installing ? TextTable::Get(status) : TextTable::Get(TextCancelInstallation);
    installStatusLabel->copy_label(g_statusText.c_str());
    installFiguresLabel->copy_label(g_installing ? figures.c_str() : "");
    installProgress->value(bar);
    installProgressPage->redraw();
  });
}

class RepairPageObserver : public RepairObserver {
 public:
  void OnPhase(RepairPhase phase) override {
    phase_ = phase;
    ShowRepairProgress(phase, 0.0f, true);
  }
  void OnProgress(float percent) override {
    ShowRepairProgress(phase_, percent, percent >= 100.0f);
  }
  void OnConnectionChanged(bool connected) override { gui::OnConnectionChanged(connected); }

 private:
  std::atomic<RepairPhase> phase_{RepairPhase::kChecking};
};

}  // namespace

void ShowRepairResult(void*) {
  ShowStartPage();
  ShowInstalledOffer(RepairResultText(g_repairResult));
  if (g_repairResult.outcome == RepairOutcome::kFailed) {
    Alert(FillTexts(TextTable::Get(TextRepairError), {g_repairResult.user_message}));
  }
}

void RunRepair() {
  InstallServices services = InstallServices::Defaults();
  RepairPageObserver observer;
  const RepairResult result =
      RunRepairSequence(services, observer, [] { return InstallCancelRequested(); });
  if (result.outcome == RepairOutcome::kCancelled && g_exitRequested) EndProcess(0);
  g_installing = false;
  if (result.outcome == RepairOutcome::kFailed) {
    ErrorEvent() << "Repair error: " << result.user_message << ": " << result.detail;
  }
  g_repairResult = result;
  Fl::awake(ShowRepairResult, nullptr);
}

void WizardRepair() {
  Breadcrumb() << "Repair";
  if (IsProcessRunning(kLauncherExe)) {
    if (!AskYesNo(TextTable::Get("TextCloseLauncher"))) return;
    KillProcess(kLauncherExe);
  }
  g_installing = true;
  g_exitRequested = false;
  ResetInstallCancel();
  connectionLabel->hide();
  connectionIcon->hide();
  loadingProblemLabel->hide();
  checkConnectionLabel->hide();
  wizard->value(installProgressPage);
  g_statusText = TextTable::Get(TextPhaseChecking);
  installStatusLabel->copy_label(g_statusText.c_str());
  installFiguresLabel->copy_label("");
  installProgress->minimum(0);
  installProgress->maximum(300);
  installProgress->value(0);
  g_install_throttle.Reset();
  std::thread(RunRepair).detach();
}

void WizardCancel() {
  if (g_passive) CancelPassiveRun();
  RequestInstallCancel();
  g_installing = false;
  if (connectionIcon->visible()) {
    analytics().send("launcher-installer-exit-after-disconnect");
    EndProcess(0);
  }
  // The status line turns into "Cancel installation..." at once, not only at
  // the next progress report.
  SetStatusText(TextTable::Get(TextInstall), 0);
  installStatusLabel->copy_label(g_statusText.c_str());
  installFiguresLabel->copy_label("");
  installProgressPage->redraw();
}

void WizardExit() {
  if (g_passive) {
    // No question: closing a passive run cancels it.
    CancelPassiveRun();
    return;
  }
  Fl::lock();
  Breadcrumb() << "Exit";
  if (!AskYesNo(TextTable::Get("TextExit"))) {
    Fl::unlock();
    return;
  }
  if (g_installing) {
    g_exitRequested = true;
    RequestInstallCancel();
    g_installing = false;
    if (!connectionIcon->visible()) {
      Fl::unlock();
      return;
    }
    analytics().send("launcher-installer-exit-after-disconnect");
    EndProcess(0);
  }
  EndProcess(0);
}

// Uninstall flow.

void ShowUninstallSuccess(void*) {
  if (!g_passive) Alert(TextTable::Get("TextUninstallSuccess"));
  // Nothing went wrong: the log holds nothing the user needs.
  sentry().WaitPending();
  DiscardLogFile();
  EndProcess(0);
}

void ShowUninstallError(void*) {
  if (g_passive) EndPassive(kExitFailed, "Uninstall error: " + g_lastErrorText);
  Alert(FillTexts(TextTable::Get("TextUninstallError"), {g_lastErrorText}));
  EndProcess(0);
}

void OnUninstallProgress(float p) {
  const int shown = static_cast<int>(p);
  if (!g_uninstall_throttle.ShouldDraw(p >= 100.0f)) return;
  UpdateWidgets([&] {
    uninstallProgress->value(p);
    const std::string text = FillPercent(TextTable::Get(TextUninstall), shown);
    uninstallStatusLabel->copy_label(text.c_str());
    uninstallProgress->redraw();
    uninstallStatusLabel->redraw();
  });
}

void RunUninstall() {
  g_lastErrorText.clear();
  try {
    Uninstaller::Uninstall(OnUninstallProgress);
  } catch (const error::exception& e) {
    g_lastErrorText = e.UserMessage();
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

void DescribeRemoval() {
  std::string location;
  try {
    location = ReadRegistryString(GetProductUninstallKey(), "InstallLocation");
  } catch (const error::exception& e) {
    Breadcrumb() << "Nothing to remove: " << e.what();
  }
  std::uint64_t bytes = 0;
  if (!location.empty()) {
    WalkDirectory(location, [&bytes](const std::string& folder, const DirectoryEntry& entry) {
      if (entry.kind != DirectoryEntry::Kind::kFile) return;
      std::error_code ignored;
      const auto size =
          std::filesystem::file_size(FileSystemPath(JoinPath(folder, entry.name)), ignored);
      if (!ignored) bytes += static_cast<std::uint64_t>(size);
    });
  }
  // The folder on a line of its own, cut in the middle when it is longer
  // than the line.
  std::string shown = location;
  if (!shown.empty()) {
    shown = "\n" +
            ElideMiddleInFont(location, removalLabel->w() - 8, removalLabel->labelfont(),
                              removalLabel->labelsize()) +
            "\n";
  }
  removalLabel->copy_label(RemovalText(shown, bytes).c_str());
  if (location.empty()) {
    startUninstallButton->deactivate();
  } else {
    startUninstallButton->activate();
  }
  uninstallPage->redraw();
}

void WizardUninstall() {
  Breadcrumb() << "Uninstall";
  wizard->value(uninstallProgressPage);
  uninstallProgress->minimum(0);
  uninstallProgress->maximum(100);
  uninstallProgress->value(0);
  const std::string text = FillPercent(TextTable::Get(TextUninstall), 0);
  uninstallStatusLabel->copy_label(text.c_str());
  g_uninstall_throttle.Reset();
  g_removing = true;
  std::thread(RunUninstall).detach();
}

// Start page: game size and folder choice.

std::string GameSizeText(long long megabytes) {
  std::ostringstream text;
  if (megabytes < 1024) {
    text << megabytes << " MB";
  } else {
    text << std::setprecision(3) << static_cast<float>(megabytes) * (1.0f / 1024.0f)
         << TextTable::Get(TextSize);
  }
  text << "  |";
  return text.str();
}

SpaceLine GameSpaceLine(long long megabytes, std::uint64_t free_bytes) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  const std::uint64_t needed = megabytes > 0 ? static_cast<std::uint64_t>(megabytes) : 0;
  const std::string needed_text = FormatBytes(needed * kMegabyte);
  if (free_bytes == 0) {
    // A drive whose space cannot be told (no drive letter): no refusal.
    return {true, FillTexts(TextTable::Get(TextSpaceNeeds), {needed_text})};
  }
  const bool fits = needed <= free_bytes / kMegabyte;
  return {fits, FillTexts(TextTable::Get(fits ? TextSpaceNeedsFree : TextSpaceTooLittle),
                          {needed_text, FormatBytes(free_bytes)})};
}

long long ReadGameSize(const std::string& meta_file) {
  return lzelvo_setup::ParseGameSize(meta_file);
}

void UpdateGameSize() {
  // A passive run shows no start page; the installation checks the space.
  if (g_passive) return;
  const std::string games_dir = InputValue(gameDirEdit);
  long long size = 0;
  try {
    // The metadata is fetched, when needed, on a worker of its own.
    HttpWorker worker;
    size = LoadGameSize(worker);
  } catch (const error::exception& e) {
    if (g_options.source_dir.empty()) throw;
    // Offline the size may be unknown: the installation's own space check
    // remains.
    Breadcrumb() << "Game size unknown: " << e.what();
    sizeLabel->hide();
    noSpaceIcon->hide();
    noSpaceLabel->hide();
    acceptCheckbox->activate();
    if (acceptCheckbox->value() != 0) startInstallButton->activate();
    if (startPage != nullptr) startPage->redraw();
    return;
  }

  const SpaceLine space = GameSpaceLine(size, GetFreeSpace(games_dir));
  if (space.fits) {
    sizeLabel->copy_label(space.text.c_str());
    sizeLabel->show();
    noSpaceIcon->hide();
    noSpaceLabel->hide();
    acceptCheckbox->activate();
    if (acceptCheckbox->value() != 0) {
      startInstallButton->activate();
    } else {
      startInstallButton->deactivate();
    }
  } else {
    // The reason stands where the figures were, in the warning colour.
    sizeLabel->hide();
    noSpaceLabel->copy_label(space.text.c_str());
    noSpaceIcon->show();
    noSpaceLabel->show();
    acceptCheckbox->deactivate();
    startInstallButton->deactivate();
  }
  if (startPage != nullptr) startPage->redraw();
}

std::string ChosenFolder(const std::string& picked, bool games_folder) {
  std::string path = picked;
  const std::string separator(1, kPathSeparator);
  if (games_folder) {
    if (path.empty() || path.back() != kPathSeparator) path += separator;
    path += std::string(kGamesFolderName) + separator + kGameId;
  } else if (path.find(kProductName) == std::string::npos) {
    if (path.empty() || path.back() != kPathSeparator) path += separator;
    path += kProductName;
  }
  return path;
}

void WizardChooseDir(TextEdit* input) {
  const std::string current = InputValue(input);
  Breadcrumb() << "ChooseDir: " << current;
  const std::string picked = BrowseForFolder(current);
  if (picked.empty()) return;
  const std::string path = ChosenFolder(picked, input == gameDirEdit);
  SetPathField(input, path.c_str());
  UpdateGameSize();
}

void SetWizardOptions(const WizardOptions& options) {
  g_options = options;
  g_passive = options.passive;
}

void ApplyWizardOptions(bool uninstaller) {
  if (!uninstaller) {
    if (!g_options.launcher_dir.empty())
      SetPathField(launcherDirEdit, g_options.launcher_dir.c_str());
    if (!g_options.games_dir.empty()) {
      SetPathField(gameDirEdit, g_options.games_dir.c_str());
      UpdateGameSize();
    }
    if (g_options.no_link) {
      launcherLinkCheckbox->value(0);
      gameLinkCheckbox->value(0);
    }
  }
  if (!g_passive) return;
  Breadcrumb() << (uninstaller ? "Passive uninstall" : "Passive install");
  // A request to close the window (Escape, the system's close) cancels the
  // run: by default it would hide the window and end the event loop, and
  // with it the process, as if the run had succeeded.
  mainWindow->callback([](Fl_Widget*, void*) { CancelPassiveRun(); });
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
