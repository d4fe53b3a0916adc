// The run's log file. One file per run, chosen by the mode:
//   install mode:     GetLauncherDataDir() + "setup_log.txt"
//   uninstaller mode: GetTempDir() + "zelvo_uninstall" + "log.txt"
// joined with the platform's separator (on Windows the temporary folder's
// trailing backslash and the joining one give two in a row, which Windows
// reads as one). The uninstaller's folder is prepared by MakePrivateDirectory:
// when "zelvo_uninstall" is not a folder only this user can write (a link,
// another user's folder), the log goes to a new "zelvo_uninstall_XXXXXX"
// folder instead. Missing folders are created and the file is opened for
// appending, by name through the platform layer (UTF-16 on Windows), so any
// user or folder name works; nothing rotates it, and only the uninstaller
// deletes its own after a removal that succeeded (DiscardLogFile). Every line
// also goes to standard output.
//
// Line format: "HH:MM:SS LEVEL message" (local time, "INFO" or "ERROR"), where
// the message of a breadcrumb or event is "[Category] text". Lines are
// written whole: concurrent writers never interleave within a line.
//
// The program writes its lines through the writers of sentry.h, which call
// WriteLogLine; nothing else needs the logging library directly.
#pragma once

#include <functional>
#include <string>

namespace lzelvo_setup {

enum class LogLevel { kInfo, kError };

// The log file of the mode. Throws code 6 (kGetTempDir) in uninstaller mode
// when the temporary folder cannot be read; "" (no log file) when no private
// folder can be made in it.
std::string LogFilePath(bool uninstaller);

// Configures logging for the run: the log file of the mode (`uninstaller`:
// the result of IsUninstaller), the line format, every registered logger. Called once,
// first thing in main, before anything is logged. Then runs
// `install_crash_handlers` (when set): the place where crash handling hooks
// in its early steps (symbol handler, stack-trace handler), so they follow the
// log set-up immediately. When the log file cannot be opened the program goes
// on without it (lines still reach standard output). Throws what LogFilePath
// throws, before anything is configured.
void SetUpLogging(bool uninstaller, const std::function<void()>& install_crash_handlers = {});

// Points every logger at `log_file` (none when "") with the program's line
// format. What
// SetUpLogging does after choosing the file; may be called again (tests).
void ConfigureLogging(const std::string& log_file);

// From now on every line also goes to `path` (appended; its missing folders
// are made), the copy of the log a deployment asks for with /LOG=. False when
// the file cannot be opened. DiscardLogFile leaves the copy alone.
bool AddLogCopy(const std::string& path);

// Closes the run's log file and deletes it, and its folder when that is left
// empty; later lines reach standard output only. For the uninstaller after a
// removal that succeeded: its log then holds nothing the user needs. Never
// throws; a file that cannot be deleted stays.
void DiscardLogFile();

// Writes "[" + category + "] " + text as one line at `level` through the
// logger "default". The user token (setup_parameters.h) is masked. Never
// throws.
void WriteLogLine(LogLevel level, const std::string& category, const std::string& text);

}  // namespace lzelvo_setup
