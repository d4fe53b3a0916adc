/*
 * Runs the three windowless modes: silent install, silent removal and writing the offline package.
 * Each mode logs its steps as breadcrumbs, and each ends through EndUnattended, which waits for
 * pending reports before ending the process. Failures go through ReportUnattended instead of a
 * dialog. The install and layout modes first register a termination watch (CancelOnTermination)
 * that asks for cancellation. LoggingObserver records whether the connection is lost in
 * g_connection_lost, and that watch reads the flag to decide whether to end the process at once.
 */
#include "app/unattended.h"

#include <atomic>
#include <cstdio>

#include "app/startup.h"
#include "base/build_constants.h"
#include "base/error.h"
#include "flows/exit_codes.h"
#include "flows/install_sequence.h"
#include "flows/uninstall_sequence.h"
#include "net/offline_package.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system.h"
#include "telemetry/analytics.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

// The category of every breadcrumb and event written from this file.
constexpr const char kCategory[] = "Main";

// The download waits for a lost connection, which no cancel ends.
std::atomic<bool> g_connection_lost{false};

// Logs the phases and every quarter of the progress: the silent run's trace.
class LoggingObserver : public InstallObserver {
 public:
  // kNames holds five names indexed by the phase's value, so the phases must run 0 to 4 in this
  // order.
  void OnPhase(InstallPhase phase) override {
    static const char* const kNames[] = {"preparing", "downloading", "installing", "finishing",
                                         "cleaning up"};
    sentry().breadcrumb_writer(kCategory) << "Silent install: " << kNames[static_cast<int>(phase)];
    // Resetting lets each phase log its progress from 0 % again.
    last_quarter_ = -1;
  }
  void OnDownloadProgress(float percent) override { Quarter("downloaded", percent); }
  void OnInstallProgress(float percent) override { Quarter("unpacked", percent); }
  // Written from the observer's callback and read by the termination watch, which may run on
  // another thread; hence the atomic.
  void OnConnectionChanged(bool connected) override {
    g_connection_lost = !connected;
    sentry().breadcrumb_writer(kCategory)
        << (connected ? "Connection restored" : "Connection lost: waiting for it");
  }

 private:
  // Logs only when the whole quarter grows. For example, 49.9 gives 1 and logs "25 %", 50 gives 2
  // and logs "50 %", 74 gives 2 again and is skipped, and 100 logs "100 %". exchange stores the
  // new quarter and returns the old one in one step.
  void Quarter(const char* what, float percent) {
    const int quarter = static_cast<int>(percent) / 25;
    if (quarter <= last_quarter_.exchange(quarter)) return;
    sentry().breadcrumb_writer(kCategory) << "Silent install: " << quarter * 25 << " % " << what;
  }
  std::atomic<int> last_quarter_{-1};
};

// `what` is kept by the watch, so it must outlive it; both callers pass literals. A cancel does
// not end a download that waits for a lost connection, so in that state the process exits at once
// with kExitCancelled.
void CancelOnTermination(const char* what) {
  WatchTerminationRequest([what] {
    sentry().breadcrumb_writer(kCategory) << what << " cancelled: the program was asked to end";
    RequestInstallCancel();
    if (g_connection_lost) EndUnattended(kExitCancelled);
  });
}

}  // namespace

// stderr is flushed because the process may be terminated right after, before any buffered output
// is written.
void ReportUnattended(const std::string& text) {
  sentry().event_writer(kCategory) << text;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// WaitPending comes first so that the queued events and this last breadcrumb are sent before the
// process is terminated.
void EndUnattended(int code) {
  sentry().breadcrumb_writer(kCategory) << "Exit code " << code;
  sentry().WaitPending();
  TerminateCurrentProcess(code);
}

void RunSilentInstall(const Switches& switches) {
  sentry().breadcrumb_writer(kCategory) << "Silent install";
  CancelOnTermination("Silent install");
  if (IsProcessRunning(kLauncherExe)) {
    sentry().breadcrumb_writer(kCategory) << "Closing the running launcher";
    KillProcess(kLauncherExe);
  }
  InstallChoices choices;
  InstallResult result;
  try {
    choices.launcher_dir =
        switches.launcher_dir.empty() ? GetDefaultLauncherDir() : switches.launcher_dir;
    choices.games_dir = switches.games_dir.empty() ? GetDefaultGamesDir() : switches.games_dir;
    // One switch controls both links.
    choices.launcher_link = choices.game_link = !switches.no_link;
    choices.auto_play = false;
    sentry().breadcrumb_writer(kCategory) << "Create dir: " << choices.launcher_dir;
    choices.owns_launcher_dir = PrepareLauncherDir(choices.launcher_dir);
  } catch (const error::exception& e) {
    ReportUnattended("Create dir error: " + e.UserMessage());
    // EndUnattended does not return, so the code below runs only when the folders were prepared.
    EndUnattended(kExitFailed);
  }
  // A termination request that arrived during preparation ends the run before the install sequence
  // starts.
  if (InstallCancelRequested()) EndUnattended(kExitCancelled);

  Analytics events;
  InstallServices services = InstallServices::Defaults();
  services.source_dir = switches.source_dir;
  // Analytics events are sent only when no offline source is used; otherwise the default
  // send_event is kept.
  if (switches.source_dir.empty()) {
    // `events` lives until the process ends in this frame, so the reference stays valid throughout
    // RunInstallSequence.
    services.send_event = [&events](const std::string& event) { events.send(event); };
  }
  if (switches.no_run) {
    // /NORUN replaces the agent start with a breadcrumb.
    services.start_agent = [](const std::string&, const std::string&) {
      sentry().breadcrumb_writer(kCategory) << "The agent is not started (/NORUN)";
    };
  }
  LoggingObserver observer;
  result = RunInstallSequence(choices, services, observer);
  // Only cancelled and failed outcomes are reported as events; the exit code comes from ExitCodeOf
  // in every case.
  switch (result.outcome) {
    case InstallOutcome::kInstalled:
      sentry().breadcrumb_writer(kCategory) << "Installed";
      break;
    case InstallOutcome::kAlreadyInstalled:
      sentry().breadcrumb_writer(kCategory) << "Already installed at this version";
      break;
    case InstallOutcome::kCancelled:
      ReportUnattended("Installation cancelled");
      break;
    case InstallOutcome::kFailed:
      ReportUnattended("Install error: " + result.user_message);
      break;
  }
  EndUnattended(ExitCodeOf(result));
}

void RunSilentUninstall() {
  sentry().breadcrumb_writer(kCategory) << "Quiet uninstall";
  // The watch is still registered so that a termination request is logged instead of acting.
  WatchTerminationRequest([] {
    sentry().breadcrumb_writer(kCategory)
        << "Termination request ignored: the removal cannot stop half-way";
  });
  int code = kExitSuccess;
  UninstallObserver quiet;
  const UninstallResult result = RunUninstallSequence(UninstallServices::Defaults(), quiet);
  if (result.outcome == UninstallOutcome::kFailed) {
    ReportUnattended("Uninstall error: " + result.user_message);
    code = kExitFailed;
  }
  // Pending reports are waited for first; the log file is discarded only after a successful
  // removal and is kept after a failure.
  sentry().WaitPending();
  if (code == kExitSuccess) DiscardLogFile();
  EndUnattended(code);
}

void RunLayout(const Switches& switches) {
  sentry().breadcrumb_writer(kCategory) << "Layout: " << switches.layout_dir;
  CancelOnTermination("Layout");
  int code = kExitSuccess;
  std::string temp_dir;
  try {
    temp_dir = CreateOwnedTempDir();
    // Local to this run, so the callback needs no atomic; it follows the same quarter rule as
    // LoggingObserver.
    int last_quarter = -1;
    HttpWorker& worker = InstallHttpWorker();
    // A termination request cancels the transfers through the token.
    worker.WatchCancelToken(&InstallCancelToken());
    WriteOfflinePackage(worker, switches.layout_dir, temp_dir, GetApplicationPath(),
                        DownloaderSettings::Defaults(), [&last_quarter](float percent) {
                          const int quarter = static_cast<int>(percent) / 25;
                          if (quarter <= last_quarter) return;
                          last_quarter = quarter;
                          sentry().breadcrumb_writer(kCategory)
                              << "Layout: " << quarter * 25 << " % downloaded";
                        });
  } catch (const error::exception& e) {
    // A cancelled transfer also ends as an exception; the cancel flag separates it from a real
    // failure.
    if (InstallCancelRequested()) {
      code = kExitCancelled;
      ReportUnattended("Layout cancelled");
    } else {
      code = kExitFailed;
      ReportUnattended("Layout error: " + e.UserMessage());
      // The box is shown only when the run is attended.
      if (!switches.Unattended()) ShowApplicationError(e.UserMessage());
    }
  }
  // The temp folder is removed after both success and failure; it is empty when CreateOwnedTempDir
  // threw. A failed removal is only logged and does not change the exit code.
  if (!temp_dir.empty()) {
    try {
      RemoveDirectoryTree(temp_dir);
    } catch (const error::exception& e) {
      sentry().breadcrumb_writer(kCategory) << "Cannot remove temp dir: " << e.what();
    }
  }
  if (code == kExitSuccess && !switches.Unattended()) {
    ShowInformation(kProductName,
                    FillTexts(TextTable::Get(TextPackageWritten), {switches.layout_dir}));
  }
  EndUnattended(code);
}

}  // namespace lzelvo_setup
