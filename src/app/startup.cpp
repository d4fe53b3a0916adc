#include "app/startup.h"

#include "base/build_constants.h"
#include "net/cloud_storage.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {

namespace internal {

bool IsUninstallerName(const std::string& file_name) {
  return file_name.find(kUninstallerExe) != std::string::npos;
}

bool RunsFromTempDir(const std::string& program_path, const std::string& temp_dir) {
  std::string path = program_path;
  std::string temp = temp_dir;
  ToUpperInPlace(path);
  ToUpperInPlace(temp);
  return path.find(temp) != std::string::npos;
}

}  // namespace internal

bool IsUninstaller() { return internal::IsUninstallerName(GetApplicationFileName()); }

bool RestartAsUninstallerIfNeeded() {
  if (!IsUninstaller()) return false;
  const std::string program = GetApplicationPath();
  // Elevated, the copy lives where the user's other programs cannot swap it
  // before it starts (GetStagingRoot); otherwise in the user's temporary
  // folder.
  if (internal::RunsFromTempDir(program, GetStagingRoot())) {
    sentry().breadcrumb_writer("Main") << "Start as the uninstaller";
    return false;
  }
  sentry().breadcrumb_writer("Main") << "To uninstall need restart";
  const std::string folder = CreateStagingDir();
  const std::string copy = JoinPath(folder, kUninstallerExe);
  CopyFileOverwrite(program, copy);
  StartProcess(folder, QuoteCommandLineArgument(copy));
  return true;
}

void ShowApplicationError(const std::string& text) {
  sentry().breadcrumb_writer("Main") << "Application error: " << text;
  ShowErrorBox(kProductName, text);
}

void ReportCrashDump(const char* dump_path) {
  if (dump_path == nullptr || dump_path[0] == '\0') return;
  try {
    // The dump holds the program's path (module list, backtrace, memory), and
    // with it the user token of the file name: it leaves only masked, and the
    // copy kept on disk is masked too.
    if (!MaskSecretsInFile(dump_path)) {
      sentry().event_writer("Firebase") << "Dump not sent: it could not be masked";
      sentry().WaitPending();
      return;
    }
    std::string url;
    {
      HttpWorker worker;
      url = UploadToStorage(worker, dump_path);
    }
    sentry().event_writer("Firebase") << "Dump report: " << url;
    sentry().WaitPending();
  } catch (...) {
    // The process is dying already; a failed report must not fail again.
  }
}

void ReportStackTrace(const char* trace) {
  try {
    sentry().event_writer("Main") << trace;
    sentry().WaitPending();
  } catch (...) {
  }
}

}  // namespace lzelvo_setup
