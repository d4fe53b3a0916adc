#include "telemetry/logging.h"

#include <exception>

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

}  // namespace

std::string LogFilePath(bool uninstaller) {
  if (uninstaller) {
    // The temporary folder ends with a separator; joining adds one more, so
    // the Windows form keeps its two backslashes in a row. Other users may
    // write into the temporary folder: the log's folder must be one only we
    // can write to, or a link planted there would take our lines elsewhere.
    const std::string folder = GetTempDir() + kPathSeparator + "zelvo_uninstall";
    try {
      return MakePrivateDirectory(folder) + kPathSeparator + "log.txt";
    } catch (const std::exception&) {
      return "";
    }
  }
  return JoinPath(GetLauncherDataDir(), "setup_log.txt");
}

void ConfigureLogging(const std::string& log_file) {
  el::Configurations configuration;
  configuration.setToDefault();
  const el::Level levels[] = {el::Level::Trace, el::Level::Debug,   el::Level::Fatal,
                              el::Level::Error, el::Level::Warning, el::Level::Verbose,
                              el::Level::Info};
  for (const el::Level level : levels) {
    if (log_file.empty()) {
      configuration.set(level, el::ConfigurationType::ToFile, "false");
    } else {
      configuration.set(level, el::ConfigurationType::Filename, log_file);
    }
    configuration.set(level, el::ConfigurationType::Format, kLineFormat);
  }
  el::Loggers::reconfigureAllLoggers(configuration);
}

void SetUpLogging(bool uninstaller, const std::function<void()>& install_crash_handlers) {
  ConfigureLogging(LogFilePath(uninstaller));
  if (install_crash_handlers) install_crash_handlers();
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
