// The setup's entry: the switches, logging and crash handling, then the
// uninstaller's restart, the single-instance check, the runs without a window
// (/S, /LAYOUT=), and the window with its event loop.
#include <FL/Fl.H>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/switches.h"
#include "app/unattended.h"
#include "base/build_constants.h"
#include "base/error.h"
#include "flows/exit_codes.h"
#include "gui/main_window.h"
#include "gui/wizard.h"
#include "net/descriptor_trust.h"
#include "net/offline_package.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"
#include "texts/texts.h"

using namespace lzelvo_setup;

namespace {

// The working folder, which completes relative paths of the switches; "" when
// it cannot be read.
std::string WorkingDir() {
  try {
    return std::filesystem::current_path().u8string();
  } catch (const std::exception&) {
    return "";
  }
}

// Ends a run whose command line cannot be read: the reason in the log and,
// unless nothing may be shown, in the error box; exit code 87.
[[noreturn]] void RefuseCommandLine(const Switches& switches, const std::string& reason) {
  const std::string text = reason + ".\n" + TextTable::Get(TextSwitchSeeHelp);
  ReportUnattended("Command line: " + reason);
  if (!switches.Unattended()) ShowApplicationError(text);
  EndUnattended(kExitBadSwitch);
}

// A copy of the window's options from the switches.
gui::WizardOptions WindowOptions(const Switches& switches) {
  gui::WizardOptions options;
  options.launcher_dir = switches.launcher_dir;
  options.games_dir = switches.games_dir;
  options.no_link = switches.no_link;
  options.no_run = switches.no_run;
  options.source_dir = switches.source_dir;
  options.passive = switches.passive;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  RestrictLibrarySearch();

  const bool uninstaller = IsUninstaller();
  // The switches first: /? needs neither a log nor a window.
  SwitchParse parse = ParseSwitches(ProgramArguments(argc, argv), uninstaller, WorkingDir());
  Switches& switches = parse.switches;
  if (switches.help) {
    ShowInformation(kProductName, TextTable::Get(TextSwitchesHelp));
    return kExitSuccess;
  }

  SetUpLogging(uninstaller, [] { InstallStackTraceHandler(ReportStackTrace); });
  InstallCrashDumpHandler(GetLauncherDataDir(), ReportCrashDump);
  IgnoreInterruptSignal();
  if (!switches.log_file.empty() && !AddLogCopy(switches.log_file) && parse.error.empty()) {
    parse.error = FillTexts(TextTable::Get(TextSwitchLogFile), {switches.log_file});
  }

  // The parameters in the file name, before the first line is written: the
  // writers mask the user token they carry.
  try {
    ParseSetupParameters();
  } catch (const error::exception& e) {
    sentry().event_writer("Main") << "Setup parameters: " << e.what();
  }

  sentry().breadcrumb_writer("Main") << "Init: " << kSetupVersion << ", " << GetApplicationPath();
  sentry().breadcrumb_writer("Main") << DescribeReleaseTrust();
  {
    std::string words;
    for (const std::string& word : SwitchWords(switches)) words += " " + word;
    if (!words.empty()) sentry().breadcrumb_writer("Main") << "Switches:" << words;
  }
  if (!parse.error.empty()) RefuseCommandLine(switches, parse.error);

  try {
    if (RestartAsUninstallerIfNeeded(SwitchWords(switches))) return 0;
    if (uninstaller) RemoveTemporaryCopyAtEnd();

    // A lock, not a look at the process list: of two setups started at the
    // same moment exactly one goes on. Taken before the window is built,
    // which reads and writes the game metadata file that a second setup
    // would share.
    if (!TakeSingleInstanceLock(kSetupExe)) {
      if (switches.Unattended() || !switches.layout_dir.empty()) {
        ReportUnattended("Setup is already running");
        EndUnattended(kExitAnotherSetup);
      }
      ShowApplicationError(TextTable::Get(TextLauncherSetupIsRun));
      sentry().WaitPending();
      TerminateCurrentProcess(9);
    }

    if (!switches.layout_dir.empty()) RunLayout(switches);
    // A setup started from an offline package installs from it.
    if (!uninstaller && switches.source_dir.empty()) {
      const std::string program = GetApplicationPath();
      const std::string own_folder =
          program.substr(0, program.size() - GetApplicationFileName().size());
      if (IsOfflinePackage(own_folder)) {
        sentry().breadcrumb_writer("Main") << "Started from an offline package";
        switches.source_dir = own_folder;
      }
    }
    if (switches.silent) {
      if (uninstaller) RunSilentUninstall();
      RunSilentInstall(switches);
    }
    if (switches.passive) {
      WatchTerminationRequest([] { gui::CancelPassiveRun(); });
    }

    // The toolkit writes its preferences file when it first reads its
    // options; it reads them now and what it wrote goes again.
    ReadToolkitOptionsWithoutTrace();
    // The toolkit's thread support before the window: the styling pass starts
    // the measurements that hand their results over with Fl::awake. The GUI
    // thread holds the lock from here on, except while the toolkit waits.
    Fl::lock();
    gui::SetWizardOptions(WindowOptions(switches));
    MainWindow* window = new MainWindow();
    gui::AttachWizard(*window);
    StyleMainWindow(*window, uninstaller);

    window->end();
    // The toolkit sees the words that are not ours.
    static std::vector<std::string> toolkit_words = switches.toolkit_arguments;
    static std::vector<char*> toolkit_argv;
    for (std::string& word : toolkit_words) toolkit_argv.push_back(&word[0]);
    toolkit_argv.push_back(nullptr);
    int toolkit_argc = static_cast<int>(toolkit_words.size());
    char** toolkit_args = toolkit_argv.data();
    window->show(toolkit_argc, toolkit_args);
    gui::ApplyWizardOptions(uninstaller);
    return Fl::run();
  } catch (const error::exception& e) {
    if (switches.Unattended()) {
      ReportUnattended(std::to_string(e.code) + ": " + e.what());
      EndUnattended(kExitFailed);
    }
    ShowApplicationError(std::to_string(e.code) + ": " + e.what());
    return 0;
  }
}
