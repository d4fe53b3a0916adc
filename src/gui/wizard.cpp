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
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "flows/install_sequence.h"
#include "gui/image_button.h"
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

constexpr const char kCategory[] = "Wizard";
constexpr Fl_Color kWarningColor = 0xF14E6E00;
constexpr Fl_Color kNoticeColor = 0xA8A8B200;
// The progress line is repainted at most this often (and only when the
// shown percentage changes), so drawing never slows a fast transfer down.
constexpr auto kMinRedrawInterval = std::chrono::milliseconds(33);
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
  DialogTheme theme;
  const std::string wrapped = WrapText(text, kDialogLineLength);
  return fl_choice("%s", TextTable::Get("TextNo"), TextTable::Get("TextYes"), nullptr,
                   wrapped.c_str()) == 1;
}

void Alert(const std::string& text) {
  DialogTheme theme;
  fl_alert("%s", WrapText(text, kDialogLineLength).c_str());
}

// The "%s" of a format text such as "TextInstallError" filled with `value`.
std::string FillFormat(const char* format, const std::string& value) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string InputValue(TextEdit* input) {
  const char* value = input != nullptr ? input->value() : nullptr;
  return value != nullptr ? value : "";
}

// Throttles progress repaints: a new shown percentage is drawn unless the
// last repaint was very recent; the ends of a phase are always drawn.
class RedrawThrottle {
 public:
  bool ShouldDraw(int shown, bool phase_end) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (shown == last_shown_) return false;
    if (!phase_end && now - last_draw_ < kMinRedrawInterval) return false;
    last_shown_ = shown;
    last_draw_ = now;
    return true;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_shown_ = -1;
    last_draw_ = {};
  }

 private:
  std::mutex mutex_;
  int last_shown_ = -1;
  std::chrono::steady_clock::time_point last_draw_{};
};

RedrawThrottle g_install_throttle;
RedrawThrottle g_uninstall_throttle;

void ShowInstallProgress(float bar_value, int shown, bool phase_end) {
  if (!g_install_throttle.ShouldDraw(shown, phase_end)) return;
  UpdateWidgets([&] {
    SetStatusText(TextTable::Get(TextInstall), shown);
    installStatusLabel->copy_label(g_statusText.c_str());
    installProgress->value(bar_value);
    installProgress->redraw();
    installStatusLabel->redraw();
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
  int shown = static_cast<int>(p * 0.5f);
  ShowInstallProgress(p, shown, p >= 100.0f);
}

void OnInstallProgress(float p) {
  int shown = static_cast<int>(p * 0.5f + 50.0f);
  ShowInstallProgress(p + 100.0f, shown, p >= 100.0f);
}

void OnConnectionChanged(bool connected) {
  // The install sequence has sent the analytics event before.
  UpdateWidgets([connected] {
    if (!connected) {
      connectionLabel->copy_label(TextTable::Get("TextConnectionProblem"));
      connectionLabel->labelcolor(kWarningColor);
      connectionLabel->show();
      connectionIcon->show();
      loadingProblemLabel->copy_label(TextTable::Get("TextLoadingProblem"));
      loadingProblemLabel->show();
      checkConnectionLabel->copy_label(TextTable::Get("TextCheckConnection"));
      checkConnectionLabel->show();
    } else if (connectionLabel->visible()) {
      connectionLabel->copy_label(TextTable::Get("TextConnectionRetrieved"));
      connectionLabel->labelcolor(kNoticeColor);
      connectionIcon->hide();
      loadingProblemLabel->hide();
      checkConnectionLabel->hide();
    }
    installProgressPage->redraw();
  });
}

void ShowAlreadyInstalled(void*) {
  const std::string key = GetProductUninstallKey();
  const std::string command = ReadValue(key, "UninstallString");
  const std::string location = ReadValue(key, "InstallLocation");
  if (AskYesNo(TextTable::Get("TextAlreadyInstalled"))) {
    StartProcess(location, command);
  }
  EndProcess(0);
}

void ShowInstallError(void*) {
  const std::string text = FillFormat(TextTable::Get("TextInstallError"), g_lastErrorText);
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
  void OnDownloadProgress(float percent) override { gui::OnDownloadProgress(percent); }
  void OnInstallProgress(float percent) override { gui::OnInstallProgress(percent); }
  void OnConnectionChanged(bool connected) override { gui::OnConnectionChanged(connected); }
};

}  // namespace

void RunInstall(const InstallChoices& choices) {
  Analytics events;
  InstallServices services = InstallServices::Defaults();
  services.send_event = [&events](const std::string& event) { events.send(event); };
  WizardObserver observer;
  const InstallResult result = RunInstallSequence(choices, services, observer);
  switch (result.outcome) {
    case InstallOutcome::kInstalled:
      EndProcess(0);
    case InstallOutcome::kCancelled:
      FinishCancelled();
      return;
    case InstallOutcome::kAlreadyInstalled:
    case InstallOutcome::kFailed:
      break;
  }
  g_lastErrorText = result.user_message;
  ErrorEvent() << "Install error: " << g_lastErrorText;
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
    if (!AskYesNo(TextTable::Get("TextCloseLauncher"))) {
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
  installProgress->minimum(0);
  installProgress->maximum(200);
  installProgress->value(0);
  g_install_throttle.Reset();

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
    Alert(e.UserMessage());
    g_installing = false;
    ShowStartPage();
    return;
  }

  std::thread(RunInstall, choices).detach();
}

void WizardCancel() {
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
  installStatusLabel->redraw();
}

void WizardExit() {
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
  Alert(TextTable::Get("TextUninstallSuccess"));
  // Nothing went wrong: the log holds nothing the user needs.
  sentry().WaitPending();
  DiscardLogFile();
  EndProcess(0);
}

void ShowUninstallError(void*) {
  Alert(FillFormat(TextTable::Get("TextUninstallError"), g_lastErrorText));
  EndProcess(0);
}

void OnUninstallProgress(float p) {
  const int shown = static_cast<int>(p);
  if (!g_uninstall_throttle.ShouldDraw(shown, p >= 100.0f)) return;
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

void WizardUninstall() {
  Breadcrumb() << "Uninstall";
  wizard->value(uninstallProgressPage);
  uninstallProgress->minimum(0);
  uninstallProgress->maximum(100);
  uninstallProgress->value(0);
  const std::string text = FillPercent(TextTable::Get(TextUninstall), 0);
  uninstallStatusLabel->copy_label(text.c_str());
  g_uninstall_throttle.Reset();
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

long long ReadGameSize(const std::string& meta_file) {
  return lzelvo_setup::internal::ParseGameSize(meta_file);
}

void UpdateGameSize() {
  const std::string games_dir = InputValue(gameDirEdit);
  long long size = 0;
  {
    // The metadata is fetched, when needed, on a worker of its own.
    HttpWorker worker;
    size = LoadGameSize(worker);
  }

  const std::string text = GameSizeText(size);
  sizeLabel->copy_label(text.c_str());
  sizeLabel->redraw();

  const unsigned long long free_megabytes = GetFreeSpace(games_dir) / 1024 / 1024;
  if (size > 0 && static_cast<unsigned long long>(size) > free_megabytes) {
    noSpaceIcon->show();
    noSpaceLabel->show();
    acceptCheckbox->deactivate();
    startInstallButton->deactivate();
  } else {
    noSpaceIcon->hide();
    noSpaceLabel->hide();
    acceptCheckbox->activate();
    if (acceptCheckbox->value() != 0) {
      startInstallButton->activate();
    } else {
      startInstallButton->deactivate();
    }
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

}  // namespace gui
}  // namespace lzelvo_setup
