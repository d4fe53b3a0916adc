// The setup's engine without its window, for end-to-end runs where no one
// clicks (the Windows build under Wine): the install sequence the window
// runs, and the removal.
//
//   engine_driver install [LAUNCHER-FOLDER [GAMES-FOLDER]]
//       the install sequence (game list, descriptor, version check, space
//       check, download, unpack, product entry and desktop link, launcher
//       settings, the agent's show command); the folders default to the ones
//       the window proposes. Exits with 18 when that version is installed.
//   engine_driver uninstall
//       removes the installation the product entry names
//   engine_driver crash
//       installs the setup's crash handling and then faults, so the dump is
//       written, uploaded and reported as the setup's would be
//   engine_driver entry NAME...
//       prints each named value of the product entry as the registry holds
//       it: "value NAME HEX" (the stored bytes in hexadecimal, UTF-16 for
//       strings) or "value NAME missing"
//
// Arguments are read as UTF-8 on every system (on Windows from the UTF-16
// command line), and the character locale is the environment's, as in the
// setup once its window has opened its display.
//
// Prints one line per step and "percent N" lines; exits with 0 on success,
// with the error's code otherwise.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/error.h"
#include "flows/install_sequence.h"
#include "flows/uninstall_sequence.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"

using namespace lzelvo_setup;

namespace {

// The program's arguments in UTF-8. A Windows program's narrow argv is in
// the ANSI code page, which cannot hold every folder name.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  return SplitCommandLine(WideToUtf8(GetCommandLineW()));
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

void Step(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

PercentCallback PrintPercent(const char* what) {
  return [what, last = -1](float value) mutable {
    const int percent = static_cast<int>(value);
    if (percent == last) return;
    last = percent;
    std::printf("%s %d\n", what, percent);
    std::fflush(stdout);
  };
}

// Prints the removal's progress.
class PrintingRemoval : public UninstallObserver {
 public:
  void OnProgress(float percent) override { progress_(percent); }

 private:
  PercentCallback progress_ = PrintPercent("uninstall");
};

// Prints what the install sequence reports.
class PrintingObserver : public InstallObserver {
 public:
  void OnPhase(InstallPhase phase) override {
    static const char* const kNames[] = {"preparing", "downloading", "installing", "finishing",
                                         "cleaning up"};
    Step(std::string("phase: ") + kNames[static_cast<int>(phase)]);
  }
  void OnDownloadProgress(float percent) override { download_(percent); }
  void OnInstallProgress(float percent) override { install_(percent); }
  void OnConnectionChanged(bool connected) override {
    Step(connected ? "connection back" : "connection lost");
  }

 private:
  PercentCallback download_ = PrintPercent("download");
  PercentCallback install_ = PrintPercent("install");
};

void Install(const std::vector<std::string>& args) {
  InstallChoices choices;
  choices.launcher_dir = args.size() > 2 ? args[2] : GetDefaultLauncherDir();
  choices.games_dir = args.size() > 3 ? args[3] : GetDefaultGamesDir();
  choices.launcher_link = true;
  choices.game_link = true;
  choices.auto_play = false;
  Step("launcher folder: " + choices.launcher_dir);
  Step("games folder: " + choices.games_dir);
  Step(std::string(IsElevated() ? "elevated" : "not elevated") + ", staging in " +
       GetStagingRoot());
  ResetInstallCancel();
  choices.owns_launcher_dir = PrepareLauncherDir(choices.launcher_dir);

  PrintingObserver observer;
  const InstallResult result = RunInstallSequence(choices, InstallServices::Defaults(), observer);
  switch (result.outcome) {
    case InstallOutcome::kInstalled:
      Step("agent started");
      return;
    case InstallOutcome::kCancelled:
      Step("cancelled");
      return;
    case InstallOutcome::kAlreadyInstalled:
    case InstallOutcome::kFailed:
      throw error::exception(result.error_code, result.detail);
  }
}

void PrintEntry(const std::vector<std::string>& args) {
  const std::string key = GetProductUninstallKey();
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string line = "value " + args[i] + " ";
    try {
      static const char kHex[] = "0123456789abcdef";
      for (const std::uint8_t byte : ReadRegistryValue(key, args[i])) {
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
      }
    } catch (const error::exception&) {
      line += "missing";
    }
    Step(line);
  }
}

void Fault() {
  InstallCrashDumpHandler(GetLauncherDataDir(), ReportCrashDump);
  Step("faulting");
  // An address read at run time, so the compiler cannot turn the store into
  // a trap instruction: the processor's own access violation.
  volatile std::uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

}  // namespace

int main(int argc, char** argv) {
  RestrictLibrarySearch();
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> args = Arguments(argc, argv);
  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "entry") {
    // Reads only: no log, and no parameters written from the file name.
    PrintEntry(args);
    return 0;
  }
  SetUpLogging(mode == "uninstall");
  try {
    ParseSetupParameters();
  } catch (const error::exception& e) {
    Step(std::string("no setup parameters: ") + e.what());
  }
  int status = 0;
  try {
    if (mode == "install") {
      Install(args);
    } else if (mode == "uninstall") {
      PrintingRemoval observer;
      const UninstallResult result = RunUninstallSequence(UninstallServices::Defaults(), observer);
      if (result.outcome == UninstallOutcome::kFailed) {
        throw error::exception(result.error_code, result.detail);
      }
      Step("uninstalled");
    } else if (mode == "crash") {
      Fault();
    } else {
      std::fprintf(stderr, "usage: engine_driver install|uninstall|crash|entry\n");
      return 2;
    }
  } catch (const error::exception& e) {
    std::printf("error %d: %s\n", e.code, e.what());
    sentry().event_writer("Main") << "Driver error: " << e.what();
    status = e.code == 0 ? 1 : e.code;
  }
  sentry().WaitPending();
  return status;
}
