// Crash handling: catching a fatal fault of the process, writing a dump file
// and handing its path to the program's reporting code before the process
// dies.
//
// Windows: an unhandled-exception filter writes a minidump (MiniDumpWriteDump,
// dbghelp loaded from System32 when needed) and a stack-trace filter formats
// the faulting thread's stack. POSIX: handlers for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT run on an alternate stack and write a text dump (signal,
// faulting address, backtrace, loaded modules) using only async-signal-safe
// calls; then the report callback runs, and the signal's default action ends
// the process.
#pragma once

#include <string>

namespace lzelvo_setup {

// Called on the crashing thread once the dump file is complete (or with an
// empty path when it could not be created). It may allocate and block (it
// uploads and reports the dump); it must not throw. When it returns, the
// process ends with the fault's default action.
using CrashReportCallback = void (*)(const char* dump_path);

// Called with the formatted stack trace of a fault that happens before the
// dump handler is installed (the start-up window between logging set-up and
// InstallCrashDumpHandler). Must not throw.
using StackTraceCallback = void (*)(const char* trace);

// Installs the early handler that only reports a stack trace. Replaced by
// InstallCrashDumpHandler.
void InstallStackTraceHandler(StackTraceCallback on_trace);

// Installs the dump-writing handler. `dump_dir` is the folder for dump files
// (the launcher data folder); it is created on demand when a crash happens.
// Every dump file is named <32 hex digits>.<ext>, where <ext> is
// kCrashDumpExtension. Replaces a previously installed handler.
void InstallCrashDumpHandler(const std::string& dump_dir, CrashReportCallback on_dump);

// Makes an interrupt (SIGINT / Ctrl-C) do nothing.
void IgnoreInterruptSignal();

// "dmp" on both systems (a minidump on Windows, a text dump on POSIX), so
// reports look alike.
extern const char* const kCrashDumpExtension;

namespace internal {
// Writes a dump of the calling thread into `path` as the handler would, for
// tests. Returns false when the file cannot be created.
bool WriteDumpForTest(const std::string& path);
}  // namespace internal

}  // namespace lzelvo_setup
