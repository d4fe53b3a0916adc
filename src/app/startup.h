// The program's start: the mode, the restart of the uninstaller from a
// temporary copy, the last-resort error box and the crash reports.
#pragma once

#include <string>

namespace lzelvo_setup {

// True when the program's own file name contains "uninstall.exe"
// (case-sensitive substring), so "my_uninstall.exe.bak" counts and
// "Uninstall.exe" does not. Throws code 11 when the program path cannot be read.
bool IsUninstaller();

// In uninstaller mode, when the program does not already run from inside the
// temporary folder (compared upper-cased, ASCII letters only): copies itself
// into a new "launcherzelvo_setup_XXXXXX" folder as "uninstall.exe", starts
// the copy there and returns true; the caller must then end the process. In
// every other case returns false. Throws code 5 or 6 (temporary folder) or 4
// (the copy cannot be started).
// With `quiet`, the copy is started with kQuietSwitch.
bool RestartAsUninstallerIfNeeded(bool quiet = false);

// Whether the uninstaller was asked to remove without its window: in
// uninstaller mode, an argument equal to kQuietSwitch (any letter case).
// The setup in install mode takes no switches.
bool IsQuietUninstall(int argc, char** argv);

// When the program runs as the uninstaller's temporary copy (see
// internal::TemporaryCopyFolder), has the copy and its folder removed when
// the process ends (RunAtProcessEnd, RemoveRunningProgram), whatever the
// outcome: the copy serves one run only.
void RemoveTemporaryCopyAtEnd();

// Writes the breadcrumb "Application error: " + text and shows the error box
// captioned with the product name. Returns when the box is closed.
void ShowApplicationError(const std::string& text);

// Crash reports: the user token masked in the dump file (MaskSecretsInFile),
// the dump's upload (UploadCrashDump) and the "Dump report: " event, then the
// wait for every pending report. Never throws. An empty path (the dump file
// could not be made) reports nothing; a dump that cannot be masked is not
// uploaded (an error event says so).
void ReportCrashDump(const char* dump_path);
// A stack trace caught before the dump handler was installed: an error event
// of category "Main". Never throws.
void ReportStackTrace(const char* trace);

namespace internal {
// IsUninstaller for a given file name.
bool IsUninstallerName(const std::string& file_name);
// Whether `program_path` lies inside `temp_dir`, compared upper-cased.
bool RunsFromTempDir(const std::string& program_path, const std::string& temp_dir);
// The folder of the uninstaller's temporary copy when `program_path` is one:
// a file named kUninstallerExe right inside a folder named after
// kTempDirTemplate (its six X replaced) right inside `temp_dir` (compared
// upper-cased, "/" and "\\" alike, a trailing separator ignored); "" for
// every other path, which is never removed.
std::string TemporaryCopyFolder(const std::string& program_path, const std::string& temp_dir);
}  // namespace internal

}  // namespace lzelvo_setup
