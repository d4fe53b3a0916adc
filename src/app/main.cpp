// The setup's entry: logging and crash handling first, then the uninstaller's
// restart, the window, the single-instance check and the event loop.
#include <FL/Fl.H>

#include <string>

#include "app/startup.h"
#include "base/build_constants.h"
#include "base/error.h"
#include "gui/main_window.h"
#include "gui/wizard.h"
#include "install/uninstaller.h"
#include "net/descriptor_trust.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"
#include "texts/texts.h"

using namespace lzelvo_setup;

namespace {

// The uninstaller's removal without a window: the same removal, its failure
// logged and reported instead of shown. Ends the process with 0 on success
// (the log then deleted) and 1 on failure.
[[noreturn]] void RunQuietUninstall() {
  sentry().breadcrumb_writer("Main") << "Quiet uninstall";
  int code = 0;
  try {
    Uninstaller::Uninstall({});
  } catch (const error::exception& e) {
    sentry().event_writer("Main") << "Uninstall error: " << e.what();
    code = 1;
  }
  sentry().WaitPending();
  if (code == 0) DiscardLogFile();
  TerminateCurrentProcess(code);
}

}  // namespace

int main(int argc, char** argv) {
  RestrictLibrarySearch();

  const bool uninstaller = IsUninstaller();
  SetUpLogging(uninstaller, [] { InstallStackTraceHandler(ReportStackTrace); });
  InstallCrashDumpHandler(GetLauncherDataDir(), ReportCrashDump);
  IgnoreInterruptSignal();

  // The parameters in the file name, before the first line is written: the
  // writers mask the user token they carry.
  try {
    ParseSetupParameters();
  } catch (const error::exception& e) {
    sentry().event_writer("Main") << "Setup parameters: " << e.what();
  }

  sentry().breadcrumb_writer("Main") << "Init: " << kSetupVersion << ", " << GetApplicationPath();
  sentry().breadcrumb_writer("Main") << DescribeReleaseTrust();

  try {
    const bool quiet = IsQuietUninstall(argc, argv);
    if (RestartAsUninstallerIfNeeded(quiet)) return 0;
    if (uninstaller) RemoveTemporaryCopyAtEnd();

    // A lock, not a look at the process list: of two setups started at the
    // same moment exactly one goes on. Taken before the window is built,
    // which reads and writes the game metadata file that a second setup
    // would share.
    if (!TakeSingleInstanceLock(kSetupExe)) {
      if (quiet) {
        sentry().event_writer("Main") << "Setup is already running";
        sentry().WaitPending();
        TerminateCurrentProcess(9);
      }
      ShowApplicationError(TextTable::Get("TextLauncherSetupIsRun"));
      sentry().WaitPending();
      TerminateCurrentProcess(9);
    }

    if (quiet) RunQuietUninstall();

    // The toolkit writes its preferences file when it first reads its
    // options; it reads them now and what it wrote goes again.
    ReadToolkitOptionsWithoutTrace();
    SetWindowActions(gui::WizardWindowActions());
    MainWindow* window = BuildMainWindow();
    StyleMainWindow(uninstaller);

    window->end();
    window->show(argc, argv);
    Fl::lock();
    return Fl::run();
  } catch (const error::exception& e) {
    ShowApplicationError(std::to_string(e.code) + ": " + e.what());
    return 0;
  }
}
