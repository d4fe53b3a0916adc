#include "app/startup.h"

#include "base/build_constants.h"
#include "net/crash_upload.h"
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

std::string TemporaryCopyFolder(const std::string& program_path, const std::string& temp_dir) {
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  auto parent = [&is_separator](const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    while (end > 0 && !is_separator(path[end - 1])) --end;
    return end;  // the length of the parent with its separator
  };
  auto same = [&is_separator](std::string a, std::string b) {
    while (!a.empty() && is_separator(a.back())) a.pop_back();
    while (!b.empty() && is_separator(b.back())) b.pop_back();
    ToUpperInPlace(a);
    ToUpperInPlace(b);
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && !(is_separator(a[i]) && is_separator(b[i]))) return false;
    }
    return true;
  };
  const std::size_t file_at = parent(program_path);
  if (file_at == 0 || program_path.substr(file_at) != kUninstallerExe) return "";
  std::string folder = program_path.substr(0, file_at);
  while (!folder.empty() && is_separator(folder.back())) folder.pop_back();
  const std::size_t folder_at = parent(folder);
  const std::string template_text = kTempDirTemplate;
  const std::string prefix = template_text.substr(0, template_text.size() - 6);
  const std::string name = folder.substr(folder_at);
  if (folder_at == 0 || name.size() != template_text.size() ||
      name.compare(0, prefix.size(), prefix) != 0 || !same(folder.substr(0, folder_at), temp_dir)) {
    return "";
  }
  return folder;
}

}  // namespace internal

bool IsUninstaller() { return internal::IsUninstallerName(GetApplicationFileName()); }

bool RestartAsUninstallerIfNeeded(bool quiet) {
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
  std::string command = QuoteCommandLineArgument(copy);
  if (quiet) command += std::string(" ") + kQuietSwitch;
  StartProcess(folder, command);
  return true;
}

bool IsQuietUninstall(int argc, char** argv) {
  if (!IsUninstaller()) return false;
  std::string quiet = kQuietSwitch;
  ToUpperInPlace(quiet);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] != nullptr ? argv[i] : "";
    ToUpperInPlace(argument);
    if (argument == quiet) return true;
  }
  return false;
}

void RemoveTemporaryCopyAtEnd() {
  const std::string program = GetApplicationPath();
  // The copy lies where the restart put it: the staging root (an elevated
  // process's own folder, otherwise the user's temporary folder).
  std::string root;
  try {
    root = GetStagingRoot();
  } catch (const std::exception&) {
    return;  // no staging root, so no copy of ours to remove
  }
  const std::string folder = internal::TemporaryCopyFolder(program, root);
  if (folder.empty()) return;
  RunAtProcessEnd([program, folder] { RemoveRunningProgram(program, folder); });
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
      url = UploadCrashDump(worker, dump_path);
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
