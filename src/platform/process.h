// Starting programs, finding and stopping processes by executable file name,
// and ending the program's own process.
//
// A process is named by the bare file name of its executable, compared
// exactly (same length, same characters; letter case matters). The program's
// own process is never counted or killed by the name-based operations.
// Nothing is kept between calls. Breadcrumbs go to the category "Process"; a
// breadcrumb never carries more of a command line than its program path.
//
// Windows: the Toolhelp snapshot, the name as the snapshot lists it.
// POSIX: /proc; the name is the basename of /proc/<pid>/exe, or, when that
// cannot be read (another user's process, a kernel thread), the basename of
// the first argument in /proc/<pid>/cmdline. (/proc/<pid>/comm is cut at 15
// characters and is not used.)
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lzelvo_setup {

// Starts the program of `command_line` in the working folder `folder` and
// returns at once, without waiting for it. The command line is used as the
// caller built it; whoever builds one quotes every argument that may hold a
// blank or a quote with QuoteCommandLineArgument.
// Windows: CreateProcessW without handle inheritance; when that fails with
// ERROR_ELEVATION_REQUIRED, a "runas" retry through ShellExecuteExW.
// POSIX: the command line is split by the Windows rules
// (SplitCommandLine, so the same strings work on both systems); the
// first argument is the program (searched in PATH when it holds no "/"); the
// child runs in `folder` in a session of its own, inherits none of our
// descriptors beyond standard input, output and error, and is not our child
// (a middle process that exits at once hands it to init, so it never lingers
// as a zombie). There is no elevation retry.
// Throws code 4 (kCreateProcess) with the system's text when the folder or
// the program is missing or cannot be run (POSIX: the errno of the failed
// chdir or exec, reported back from the child before this returns).
void StartProcess(const std::string& folder, const std::string& command_line);

// Ends every other process whose executable file name is `name`, exit code 9
// (POSIX: SIGKILL, so a parent sees "killed by signal 9"), and sleeps 100 ms
// after each one so it can release its files. Failures (gone already, no
// right) are swallowed; the caller cannot tell whether anything ended. An
// empty name matches nothing.
void KillProcess(const std::string& name);

// True when another process whose executable file name is `name` exists.
bool IsProcessRunning(const std::string& name);

// The program's own process id.
int CurrentProcessId();

// Takes the lock that only one running setup of this user holds, named
// `name`, and keeps it until the process ends. True when this process holds
// it (now or from an earlier call); false when another process holds it. Two
// processes that ask at the same moment never both get it. When no lock can
// be made at all (no per-user folder, a file system without locks) the
// answer is true with the "Process" breadcrumb "Single-instance lock: " +
// the cause: a second setup is the smaller harm than none.
// POSIX: flock (exclusive, not waiting) on name + ".lock" in
// GetLocalAppDataDir() + kPublisherDataDirName (made when missing), opened
// without following a link and closed on exec, so programs we start do not
// inherit it; the file (and the folder, when empty) is deleted when the
// process ends (RunAtProcessEnd), and a lock that lands on a file deleted
// meanwhile is taken again on the new one. Windows: the named mutex "Local\\" + name (one per
// session), not inheritable; one that already exists belongs to another process.
bool TakeSingleInstanceLock(const std::string& name);

// Ends the program's own process at once with `exit_code` (9 unless told
// otherwise), after the 100 ms pause the Windows form has; does not return.
// No destructors, atexit handlers or stream flushes run: flush the log first.
// The hooks of RunAtProcessEnd run first.
[[noreturn]] void TerminateCurrentProcess(int exit_code = 9);

// Registers `hook` to run when the process ends, in TerminateCurrentProcess
// or at a normal exit (a return from main, exit): the place to remove what
// the program keeps in temporary places while it runs. Hooks run newest
// first, each once, on the thread that ends the process; they must not throw.
// A process that is killed or crashes runs none.
void RunAtProcessEnd(std::function<void()> hook);

// Removes the running program's own file `program` and then its folder
// `folder` (when empty). POSIX: at once (a running program's file may go).
// Windows: a running program's file cannot be deleted, so both are handed to
// MoveFileEx(..., MOVEFILE_DELAY_UNTIL_REBOOT), which needs the administrator
// rights the program runs with. Never throws; failures are breadcrumbs
// ("Process").
void RemoveRunningProgram(const std::string& program, const std::string& folder);

// The program's command line as UTF-8 words, the program first: what a
// deployment tool passes may name folders in any script. Windows: the
// process's UTF-16 command line (GetCommandLineW), split as
// SplitCommandLine does, never `argv` (which the C runtime made in
// the ANSI code page); `argv` only when that line cannot be read. POSIX:
// `argv` as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Calls `on_request` once, on a thread of its own, when the program is asked
// to end from outside, so that an unattended run can cancel and clean up
// instead of dying half-way. POSIX: SIGTERM or SIGHUP (the handler only sets
// a flag; a watching thread polls it every 50 ms and calls `on_request`).
// Windows: a console control event (Ctrl+C, Ctrl+Break, the console closed)
// through SetConsoleCtrlHandler; a window gets WM_CLOSE through the toolkit.
// Call once, before the run begins; later calls are ignored.
void WatchTerminationRequest(std::function<void()> on_request);

namespace internal {
// Runs the hooks of RunAtProcessEnd that have not run yet.
void RunProcessEndHooks();
}  // namespace internal

// When QuoteCommandLineArgument puts an argument in double quotes.
enum class Quoting {
  kWhenNeeded,  // only when a blank, tab, line break or quote (or nothing) is in it
  kAlways,      // always: the usual form of a program path in a stored command
};

// Quotes one argument so that the Windows command-line rules
// (SplitCommandLine) give it back unchanged: with kWhenNeeded, an
// argument without blanks, tabs, line breaks or quotes (and not empty) is
// returned as it is; otherwise it is put in double quotes, each quote becomes
// \" and backslashes before a quote or before the closing quote are doubled.
// The one quoting function of the program: every command line is built with
// it.
std::string QuoteCommandLineArgument(const std::string& argument,
                                     Quoting quoting = Quoting::kWhenNeeded);

// Splits a command line the way CommandLineToArgvW does: the first argument
// (the program) ends at the first blank or tab outside quotes and takes quotes
// literally only as delimiters (no backslash escapes); the other arguments
// follow the C runtime rules: 2n backslashes before a quote give n backslashes
// and the quote delimits, 2n+1 give n backslashes and a literal quote,
// backslashes not before a quote are literal, and "" inside a quoted part
// gives one literal quote and ends the quoted part. A line that begins with a
// blank has an empty program; an empty line gives no arguments.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The executable file name of process `pid` as the name-based operations see
// it, or "" when it cannot be read.
std::string ProcessExecutableName(int pid);

}  // namespace lzelvo_setup
