// Windows backend of process.h: CreateProcessW with the "runas" retry, the
// Toolhelp32 process snapshot, TerminateProcess.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <shellapi.h>
#include <tlhelp32.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/process.h"

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/error.h"
#include "platform/breadcrumbs.h"
#include "platform/folders.h"
#include "platform/win_handle.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

namespace {

// ERROR_ELEVATION_REQUIRED, which older MinGW headers lack.
constexpr DWORD kErrorElevationRequired = 740;

// Calls `visit` for each entry of a fresh snapshot of all processes until it
// returns false. A snapshot that cannot be taken visits nothing.
void ForEachProcess(const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  internal::WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  if (!snapshot.valid()) return;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (!visit(entry)) return;
  }
}

// `name` as UTF-16, or "" when it is not valid UTF-8 (and so names nothing).
std::wstring ProcessName(const std::string& name) {
  try {
    return Utf8ToWide(name);
  } catch (const std::range_error&) {
    return L"";
  }
}

// Where the program's name ends in a command line: after the closing quote
// when it begins with one, else at the first blank or tab (the rule of
// SplitCommandLine).
std::size_t ProgramEnd(const std::wstring& line) {
  if (!line.empty() && line[0] == L'"') {
    const auto close = line.find(L'"', 1);
    return close == std::wstring::npos ? line.size() : close + 1;
  }
  const auto blank = line.find_first_of(L" \t");
  return blank == std::wstring::npos ? line.size() : blank;
}

// The elevated retry: the program of the command line, from `folder` when it
// is a relative name, with the rest of the line as its parameters.
bool StartElevated(const std::wstring& folder, const std::wstring& line) {
  const std::size_t end = ProgramEnd(line);
  std::wstring file = line.substr(0, end);
  if (file.size() >= 2 && file.front() == L'"' && file.back() == L'"')
    file = file.substr(1, file.size() - 2);
  if (file.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const bool absolute =
      (file.size() >= 2 && file[1] == L':') || file[0] == L'\\' || file[0] == L'/';
  if (!absolute) file = folder + L"\\" + file;
  const std::wstring parameters = line.substr(end);

  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return true;
}

}  // namespace

void StartProcess(const std::string& folder, const std::string& command_line) {
  const std::vector<std::string> args = SplitCommandLine(command_line);
  internal::PlatformBreadcrumb(
      "Process", "Start: " + folder + ", " + (args.empty() ? std::string() : args[0]));
  const std::wstring wide_folder = internal::WideOrThrow(folder, error::kCreateProcess, "");
  const std::wstring wide_line = internal::WideOrThrow(command_line, error::kCreateProcess, "");

  std::vector<wchar_t> buffer(wide_line.begin(), wide_line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  if (CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     wide_folder.c_str(), &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return;
  }
  if (GetLastError() == kErrorElevationRequired && StartElevated(wide_folder, wide_line)) return;
  throw error::exception(error::kCreateProcess, GetLastErrorText());
}

void KillProcess(const std::string& name) {
  const std::wstring wide = ProcessName(name);
  const DWORD self = GetCurrentProcessId();
  std::vector<DWORD> found;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (!wide.empty() && wide == entry.szExeFile && entry.th32ProcessID != self)
      found.push_back(entry.th32ProcessID);
    return true;
  });
  internal::PlatformBreadcrumb("Process", "Kill: " + name);
  for (DWORD pid : found) {
    internal::WinHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process.valid()) continue;
    TerminateProcess(process.get(), 9);
    Sleep(100);
  }
}

bool IsProcessRunning(const std::string& name) {
  const std::wstring wide = ProcessName(name);
  if (wide.empty()) return false;
  const DWORD self = GetCurrentProcessId();
  bool running = false;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    running = wide == entry.szExeFile && entry.th32ProcessID != self;
    return !running;
  });
  return running;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

bool TakeSingleInstanceLock(const std::string& name) {
  static std::mutex guard;
  static std::map<std::string, HANDLE> held;
  std::lock_guard<std::mutex> lock(guard);
  if (held.count(name)) return true;
  std::wstring wide;
  try {
    wide = L"Local\\" + Utf8ToWide(name);
  } catch (const std::range_error&) {
    internal::PlatformBreadcrumb("Process",
                                 "Single-instance lock:" + GetErrorText(ERROR_INVALID_DATA));
    return true;
  }
  // Not inheritable (no security attributes); it lives until the process
  // ends, and the system closes it then.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  const DWORD code = GetLastError();
  if (mutex == nullptr) {
    internal::PlatformBreadcrumb("Process", "Single-instance lock:" + GetErrorText(code));
    // A name taken by another kind of object, or no right to the mutex of a
    // setup running under another account: someone else holds it.
    return code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_HANDLE;
  }
  if (code == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return false;
  }
  held[name] = mutex;
  return true;
}

void TerminateCurrentProcess(int exit_code) {
  internal::RunProcessEndHooks();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  Sleep(100);
  ExitProcess(static_cast<UINT>(exit_code));
}

std::string ProcessExecutableName(int pid) {
  std::wstring name;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != static_cast<DWORD>(pid)) return true;
    name = entry.szExeFile;
    return false;
  });
  try {
    return WideToUtf8(name);
  } catch (const std::range_error&) {
    return "";
  }
}

void RemoveRunningProgram(const std::string& program, const std::string& folder) {
  // The image of a running program is locked against deletion; the system
  // deletes it (and then the emptied folder) on the next start.
  try {
    const std::wstring wide_program = Utf8ToWide(program);
    if (!MoveFileExW(wide_program.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      internal::PlatformBreadcrumb(
          "Process", "Remove own copy: " + program + ": " + GetErrorText(GetLastError()));
      return;
    }
    if (!folder.empty()) {
      const std::wstring wide_folder = Utf8ToWide(folder);
      MoveFileExW(wide_folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
  } catch (const std::exception&) {
    // A name that is no UTF-8 names nothing of ours.
  }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  if (line != nullptr) {
    try {
      return SplitCommandLine(WideToUtf8(line));
    } catch (const std::exception&) {
      // Not UTF-16 that converts: the C runtime's words below.
    }
  }
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

std::function<void()>* g_on_termination = nullptr;  // set once, never freed

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      static std::once_flag once;
      std::call_once(once, [] { (*g_on_termination)(); });
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void WatchTerminationRequest(std::function<void()> on_request) {
  static std::once_flag once;
  std::call_once(once, [&on_request] {
    g_on_termination = new std::function<void()>(std::move(on_request));
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  });
}

}  // namespace lzelvo_setup
