// The setup's engine without its window, for end-to-end runs where no one
// clicks (the Windows build under Wine): the same calls, in the same order,
// that the install and uninstall flows make behind the window.
//
//   engine_driver install [LAUNCHER-FOLDER [GAMES-FOLDER]]
//       descriptor -> download -> unpack, product entry and desktop link ->
//       launcher settings -> the agent's show command; the folders default to
//       the ones the window proposes
//   engine_driver uninstall
//       removes the installation the product entry names
//   engine_driver crash
//       installs the setup's crash handling and then faults, so the dump is
//       written, uploaded and reported as the setup's would be
//
// Prints one line per step and "percent N" lines; exits with 0 on success,
// with the error's code otherwise.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "base/error.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "install/uninstaller.h"
#include "net/downloader.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/process.h"
#include "platform/system.h"
#include "telemetry/logging.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"

using namespace lzelvo_setup;

namespace {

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

void Install(int argc, char** argv) {
  const std::string launcher_dir = argc > 2 ? argv[2] : GetDefaultLauncherDir();
  const std::string games_dir = argc > 3 ? argv[3] : GetDefaultGamesDir();
  Step("launcher folder: " + launcher_dir);
  Step("games folder: " + games_dir);
  CreateDirectoryWithUsersAccess(launcher_dir);

  const std::string temp_dir = CreateTempDir();
  SetupDescriptor descriptor = FetchDescriptor(temp_dir);
  Step("descriptor: " + descriptor.version + " " + descriptor.url);
  DownloadLauncher(descriptor, PrintPercent("download"), [](bool connected) {
    Step(connected ? "connection back" : "connection lost");
  });
  Installer::Install(descriptor.path, descriptor.version, launcher_dir, true,
                     PrintPercent("install"));
  RemoveDirectoryTree(temp_dir);
  Step(WriteLauncherSettings() ? "settings written" : "settings not written");
  const std::string command = LauncherShowCommand(launcher_dir, games_dir, true, false,
                                                  GetSetupParameters().user_token);
  StartProcess(launcher_dir, command);
  Step("agent started");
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
  const std::string mode = argc > 1 ? argv[1] : "";
  SetUpLogging(mode == "uninstall");
  try {
    ParseSetupParameters();
  } catch (const error::exception& e) {
    Step(std::string("no setup parameters: ") + e.what());
  }
  int status = 0;
  try {
    if (mode == "install") {
      Install(argc, argv);
    } else if (mode == "uninstall") {
      Uninstaller::Uninstall(PrintPercent("uninstall"));
      Step("uninstalled");
    } else if (mode == "crash") {
      Fault();
    } else {
      std::fprintf(stderr, "usage: engine_driver install|uninstall|crash\n");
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
