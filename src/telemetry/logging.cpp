#include "telemetry/logging.h"

#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "base/build_constants.h"
#include "platform/folders.h"
#include "telemetry/setup_parameters.h"

// Last: on Windows it brings in <windows.h>, whose macros (GetFreeSpace, ...)
// would rename declarations of the headers above.
#include <easylogging++.h>

// The logging library's one storage for the whole program. Every binary that
// links lz_telemetry gets it from here, so no other file may repeat this.
INITIALIZE_EASYLOGGINGPP

namespace lzelvo_setup {
namespace {

constexpr const char kLineFormat[] = "%datetime{%H:%m:%s} %level %msg";
constexpr const char kLoggerId[] = "default";
constexpr const char kLogFileWriterId[] = "lzelvo_log_file";

// The run's log file. The program opens it itself, through FileSystemPath:
// the logging library would open it (and create its folders) through the
// narrow name, which Windows reads in the ANSI code page, so a user name
// outside that code page would send the log to a folder of another name.
struct LogFile {
  std::mutex mutex;
  std::ofstream stream;
  std::string path;    // of the open stream, "" when closed
  std::ofstream copy;  // AddLogCopy's file
};

// Never destroyed: threads still running while the process exits may write.
LogFile& TheLogFile() {
  static LogFile* const file = new LogFile;
  return *file;
}

// Writes every line the library formats for a logger into the log file; the
// library itself writes only to standard output. The library calls this under
// its global lock, one line at a time.
class LogFileWriter : public el::LogDispatchCallback {
 protected:
  void handle(const el::LogDispatchData* data) override {
    if (data->dispatchAction() != el::base::DispatchAction::NormalLog) return;
    const el::LogMessage* message = data->logMessage();
    const std::string line = message->logger()->logBuilder()->build(message, true);
    LogFile& file = TheLogFile();
    const std::lock_guard<std::mutex> lock(file.mutex);
    for (std::ofstream* stream : {&file.stream, &file.copy}) {
      if (!stream->is_open()) continue;
      stream->write(line.data(), static_cast<std::streamsize>(line.size()));
      stream->flush();  // the process may end without running destructors
    }
  }
};

// Opens `path` for appending after creating its missing folders; on failure
// the log file stays closed and lines reach standard output only.
void OpenLogFile(const std::string& path) {
  LogFile& file = TheLogFile();
  const std::lock_guard<std::mutex> lock(file.mutex);
  if (file.stream.is_open()) file.stream.close();
  file.stream.clear();
  file.path.clear();
  if (path.empty()) return;  // no folder of ours for it: standard output only
  const std::size_t end = path.find_last_of(std::string(1, kPathSeparator) + "/");
  if (end != std::string::npos && end > 0) CreateDirectories(path.substr(0, end));
  try {
    // Text mode, as the library's own file stream: CR LF on Windows.
    file.stream.open(FileSystemPath(path), std::ios_base::out | std::ios_base::app);
    if (file.stream.is_open()) file.path = path;
  } catch (const std::range_error&) {
    // A name that is no UTF-8 names no file.
  }
}

}  // namespace

std::string LogFilePath(bool uninstaller) {
  if (uninstaller) {
    // The temporary folder ends with a separator; joining adds one more, so
    // the Windows form keeps its two backslashes in a row. Other users may
    // write into the temporary folder: the log's folder must be one only we
    // can write to, or a link planted there would take our lines elsewhere.
    const std::string folder = GetTempDir() + kPathSeparator + "zelvo_uninstall";
    try {
      return JoinPath(MakePrivateDirectory(folder), "log.txt");
    } catch (const std::exception&) {
      return "";
    }
  }
  return JoinPath(GetLauncherDataDir(), "setup_log.txt");
}

void ConfigureLogging(const std::string& log_file) {
  OpenLogFile(log_file);
  el::Configurations configuration;
  configuration.setToDefault();
  const el::Level levels[] = {el::Level::Trace, el::Level::Debug,   el::Level::Fatal,
                              el::Level::Error, el::Level::Warning, el::Level::Verbose,
                              el::Level::Info};
  for (const el::Level level : levels) {
    configuration.set(level, el::ConfigurationType::ToFile, "false");
    configuration.set(level, el::ConfigurationType::Format, kLineFormat);
  }
  el::Loggers::reconfigureAllLoggers(configuration);
  // Installed once; a second call finds it in place.
  el::Helpers::installLogDispatchCallback<LogFileWriter>(kLogFileWriterId);
}

void SetUpLogging(bool uninstaller, const std::function<void()>& install_crash_handlers) {
  ConfigureLogging(LogFilePath(uninstaller));
  if (install_crash_handlers) install_crash_handlers();
}

bool AddLogCopy(const std::string& path) {
  LogFile& file = TheLogFile();
  const std::lock_guard<std::mutex> lock(file.mutex);
  if (file.copy.is_open()) file.copy.close();
  file.copy.clear();
  const std::size_t end = path.find_last_of(std::string(1, kPathSeparator) + "/");
  if (end != std::string::npos && end > 0) CreateDirectories(path.substr(0, end));
  try {
    file.copy.open(FileSystemPath(path), std::ios_base::out | std::ios_base::app);
  } catch (const std::range_error&) {
    return false;
  }
  return file.copy.is_open();
}

void DiscardLogFile() {
  std::string path;
  {
    LogFile& file = TheLogFile();
    const std::lock_guard<std::mutex> lock(file.mutex);
    if (file.stream.is_open()) file.stream.close();
    file.stream.clear();
    path.swap(file.path);
  }
  if (path.empty()) return;
  try {
    RemoveFile(path);
  } catch (const std::exception&) {
    return;  // a file that stays keeps its folder
  }
  const std::size_t end = path.find_last_of(std::string(1, kPathSeparator) + "/");
  if (end != std::string::npos && end > 0) RemoveEmptyDirectory(path.substr(0, end));
}

void WriteLogLine(LogLevel level, const std::string& category, const std::string& text) {
  try {
    const std::string line = "[" + category + "] " + MaskSecrets(text);
    if (level == LogLevel::kError) {
      CLOG(ERROR, kLoggerId) << line;
    } else {
      CLOG(INFO, kLoggerId) << line;
    }
  } catch (...) {
    // A line that cannot be built or written is lost; the caller goes on.
  }
}

}  // namespace lzelvo_setup
