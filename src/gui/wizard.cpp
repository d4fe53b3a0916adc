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
#include "gui/dialog_theme.h"
#include "gui/image_button.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "gui/texts.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "install/uninstaller.h"
#include "net/downloader.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/analytics.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {
namespace gui {

// Flow state shared by the GUI thread and the flow threads.
std::atomic<bool> g_installing{false};
std::atomic<bool> g_exitRequested{false};
// Cancel or Exit pressed during this attempt. The download clears the HTTP
// client's `cancelled` when it starts and the installer clears
// g_installCancelled when it starts, so a request made before those points
// would be lost; this flag keeps it until the next check point.
std::atomic<bool> g_cancelRequested{false};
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
// The sender of the running install thread (RunInstall's local one).
thread_local Analytics* g_installEvents = nullptr;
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

// The install thread's cancel test: the HTTP client's flag, the installer's
// flag, or a request that came before either was armed.
bool CancelRequested() {
  return InstallHttpWorker().cancelled || g_installCancelled || g_cancelRequested;
}

void RequestCancel() {
  g_cancelRequested = true;
  InstallHttpWorker().cancelled = true;
  g_installCancelled = true;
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
  size_t column = 0;      // characters on the current output line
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
  // Reported with the install thread's own sender, before the window changes.
  Analytics& events = g_installEvents != nullptr ? *g_installEvents : analytics();
  events.send(connected ? "launcher-install-connection-restored"
                        : "launcher-install-connection-failed");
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

void RunInstall() {
  Analytics events;
  g_installEvents = &events;
  events.send("launcher-install-start");
  std::string temp_dir;
  try {
    std::string launcher_dir;
    std::string games_dir;
    bool launcher_link = false;
    bool game_link = false;
    bool auto_play = false;
    UpdateWidgets([&] {
      launcher_dir = InputValue(launcherDirEdit);
      games_dir = InputValue(gameDirEdit);
    });

    if (!FileExists(JoinPath(GetLauncherDataDir(), kGameListFile))) DownloadGameList();

    temp_dir = CreateTempDir();
    Breadcrumb() << "Create temp dir: " << temp_dir;

    SetupDescriptor descriptor = FetchDescriptor(temp_dir);

    const std::string key = GetProductUninstallKey();
    try {
      if (ReadRegistryString(key, "Version") == descriptor.version) {
        ReadRegistryString(key, "UninstallString");
        throw error::exception(error::kAlreadyInstalled, "Launcher is already installed!");
      }
    } catch (const error::exception& e) {
      if (e.code == error::kAlreadyInstalled) throw;
      sentry().breadcrumb_writer("Installer") << "Can't get version " << e.what();
    }

    if (!CancelRequested()) {
      DownloadLauncher(descriptor, OnDownloadProgress, OnConnectionChanged);
    }

    // Check point 1: after the download.
    if (CancelRequested()) {
      UpdateWidgets([&] { launcher_dir = InputValue(launcherDirEdit); });
      RemoveDirectoryTree(temp_dir);
      RemoveDirectoryTree(launcher_dir);
      FinishCancelled();
      return;
    }

    UpdateWidgets([&] {
      launcher_dir = InputValue(launcherDirEdit);
      launcher_link = launcherLinkCheckbox->value() != 0;
      game_link = gameLinkCheckbox->value() != 0;
      auto_play = autoPlayCheckbox->value() != 0;
    });
    Installer::Install(descriptor.path, descriptor.version, launcher_dir, launcher_link,
                       OnInstallProgress);

    Breadcrumb() << "Remove temp dir";
    RemoveDirectoryTree(temp_dir);

    // Check point 2: after the installation.
    if (g_installCancelled || g_cancelRequested) {
      RemoveDirectoryTree(launcher_dir);
      DeleteMachineKey(key);
      FinishCancelled();
      return;
    }

    events.send("launcher-install-finish");
    WriteLauncherSettings();
    const std::string command = LauncherShowCommand(launcher_dir, games_dir, game_link, auto_play,
                                                    GetSetupParameters().user_token);
    StartProcess(launcher_dir, command);
    EndProcess(0);
  } catch (const error::exception& e) {
    g_lastErrorText = e.UserMessage();
    ErrorEvent() << "Install error: " << g_lastErrorText;
    g_installing = false;
    Fl::awake(e.code == error::kAlreadyInstalled ? ShowAlreadyInstalled : ShowInstallError,
              nullptr);
  }
}

void WizardInstall() {
  Breadcrumb() << "Install";
  g_installing = true;
  g_exitRequested = false;
  g_cancelRequested = false;
  g_installCancelled = false;
  // A Cancel of an earlier attempt must not end this one's transfers.
  InstallHttpWorker().cancelled = false;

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

  const std::string launcher_dir = InputValue(launcherDirEdit);
  Breadcrumb() << "Create dir: " << launcher_dir;
  try {
    CreateDirectoryWithUsersAccess(launcher_dir);
  } catch (const error::exception& e) {
    ErrorEvent() << "Create dir error: " << e.what();
    Alert(e.UserMessage());
    g_installing = false;
    ShowStartPage();
    return;
  }

  std::thread(RunInstall).detach();
}

void WizardCancel() {
  RequestCancel();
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
    RequestCancel();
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
