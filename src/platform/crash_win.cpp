// Windows crash handling: unhandled-exception filters that write a minidump or
// format the faulting thread's stack. dbghelp.dll is not one of the system's
// known DLLs, so it is never imported: it is loaded from System32 by its full
// path when a handler is installed, and its functions are looked up by name.
//
// The structured-exception translator of an MSVC build has no equivalent in
// this GCC toolchain (its C++ exceptions cannot be thrown from a structured
// exception), so every processor fault ends in the dump filter.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <dbghelp.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/crash.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/system.h"

namespace lzelvo_setup {

const char* const kCrashDumpExtension = "dmp";

namespace {

constexpr int kMaxFrames = 50;
constexpr DWORD kDumpType = MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory;  // 0x50

// The dbghelp functions in use, resolved once from System32.
struct DbgHelp {
  decltype(&::SymSetOptions) SymSetOptions = nullptr;
  decltype(&::SymInitialize) SymInitialize = nullptr;
  decltype(&::StackWalk64) StackWalk64 = nullptr;
  decltype(&::SymFunctionTableAccess64) SymFunctionTableAccess64 = nullptr;
  decltype(&::SymGetModuleBase64) SymGetModuleBase64 = nullptr;
  decltype(&::SymFromAddr) SymFromAddr = nullptr;
  decltype(&::SymGetLineFromAddr64) SymGetLineFromAddr64 = nullptr;
  decltype(&::MiniDumpWriteDump) MiniDumpWriteDump = nullptr;
  bool symbols_ready = false;
};

DbgHelp g_dbghelp;
std::wstring g_dump_dir;
CrashReportCallback g_on_dump = nullptr;
StackTraceCallback g_on_trace = nullptr;

template <typename F>
void Resolve(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void LoadDbgHelp() {
  if (g_dbghelp.MiniDumpWriteDump != nullptr) return;
  const HMODULE module = static_cast<HMODULE>(LoadSystemLibrary("dbghelp.dll"));
  if (module == nullptr) return;
  Resolve(module, "SymSetOptions", &g_dbghelp.SymSetOptions);
  Resolve(module, "SymInitialize", &g_dbghelp.SymInitialize);
  Resolve(module, "StackWalk64", &g_dbghelp.StackWalk64);
  Resolve(module, "SymFunctionTableAccess64", &g_dbghelp.SymFunctionTableAccess64);
  Resolve(module, "SymGetModuleBase64", &g_dbghelp.SymGetModuleBase64);
  Resolve(module, "SymFromAddr", &g_dbghelp.SymFromAddr);
  Resolve(module, "SymGetLineFromAddr64", &g_dbghelp.SymGetLineFromAddr64);
  Resolve(module, "MiniDumpWriteDump", &g_dbghelp.MiniDumpWriteDump);
}

void InitSymbols() {
  LoadDbgHelp();
  if (g_dbghelp.symbols_ready || g_dbghelp.SymSetOptions == nullptr ||
      g_dbghelp.SymInitialize == nullptr)
    return;
  g_dbghelp.SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
  g_dbghelp.symbols_ready = g_dbghelp.SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
}

// Minidump callback: modules that the dumped memory does not reference are
// left out.
BOOL CALLBACK ExcludeUnreferencedModules(PVOID, const PMINIDUMP_CALLBACK_INPUT input,
                                         PMINIDUMP_CALLBACK_OUTPUT output) {
  if (input == nullptr || output == nullptr) return FALSE;
  switch (input->CallbackType) {
    case ModuleCallback:
      if (output->ModuleWriteFlags & ModuleReferencedByMemory) return TRUE;
      // %ls: with MinGW's C99 printf a plain %s in a wide format is a narrow string.
      wprintf(L"Excluding module: %ls \n", input->Module.FullPath);
      output->ModuleWriteFlags &= ~ModuleWriteModule;
      return TRUE;
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
      return TRUE;
    default:
      return FALSE;
  }
}

// Writes a minidump of the process into `path`. False when the file cannot be
// created; a failed MiniDumpWriteDump still leaves the (possibly empty) file.
bool WriteMiniDump(const std::wstring& path, EXCEPTION_POINTERS* pointers) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    wprintf(L"CreateFile failed. Error: %u \n", static_cast<unsigned>(GetLastError()));
    return false;
  }
  LoadDbgHelp();
  MINIDUMP_EXCEPTION_INFORMATION exception;
  exception.ThreadId = GetCurrentThreadId();
  exception.ExceptionPointers = pointers;
  exception.ClientPointers = FALSE;
  MINIDUMP_CALLBACK_INFORMATION callback;
  callback.CallbackRoutine = ExcludeUnreferencedModules;
  callback.CallbackParam = nullptr;
  const BOOL written =
      g_dbghelp.MiniDumpWriteDump != nullptr &&
      g_dbghelp.MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                  static_cast<MINIDUMP_TYPE>(kDumpType),
                                  pointers ? &exception : nullptr, nullptr, &callback);
  if (written) {
    wprintf(L"Minidump created.\n");
  } else {
    wprintf(L"MiniDumpWriteDump failed. Error: %u \n", static_cast<unsigned>(GetLastError()));
  }
  CloseHandle(file);
  return true;
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pointers) {
  std::string path;
  try {
    std::string dir = WideToUtf8(g_dump_dir);
    CreateDirectories(dir);
    std::string name = NewUuidString();
    if (!name.empty()) {
      path = JoinPath(dir, name + "." + kCrashDumpExtension);
      if (!WriteMiniDump(Utf8ToWide(path), pointers)) path.clear();
    }
  } catch (...) {
    path.clear();
  }
  if (g_on_dump != nullptr) g_on_dump(path.c_str());
  return EXCEPTION_CONTINUE_SEARCH;
}

// "section:offset" of `address` inside its module, 4 and 8 hex digits.
std::string LogicalAddress(DWORD64 address) {
  char text[32];
  snprintf(text, sizeof text, "0000:00000000");
  MEMORY_BASIC_INFORMATION memory;
  if (VirtualQuery(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &memory,
                   sizeof memory) == 0)
    return text;
  const auto base = reinterpret_cast<const BYTE*>(memory.AllocationBase);
  if (base == nullptr) return text;
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return text;
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return text;
  const DWORD64 rva = address - reinterpret_cast<uintptr_t>(base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD start = section->VirtualAddress;
    const DWORD length = section->Misc.VirtualSize > section->SizeOfRawData
                             ? section->Misc.VirtualSize
                             : section->SizeOfRawData;
    if (rva >= start && rva <= start + length) {
      snprintf(text, sizeof text, "%04x:%08x", i + 1, static_cast<unsigned>(rva - start));
      break;
    }
  }
  return text;
}

std::string FormatStackTrace(const CONTEXT& original) {
  InitSymbols();
  std::string trace;
  if (g_dbghelp.StackWalk64 == nullptr) return trace;
  CONTEXT context = original;
  context.ContextFlags = 0x10003;  // CONTEXT_i386 | CONTROL | INTEGER
  STACKFRAME64 frame;
  ZeroMemory(&frame, sizeof frame);
#if defined(_M_IX86) || defined(__i386__)
  const DWORD machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
#else
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
#endif
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Mode = AddrModeFlat;

  std::vector<char> symbol_buffer(4088, 0);
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbol_buffer.data());
  IMAGEHLP_LINE64 line;
  ZeroMemory(&line, sizeof line);
  line.SizeOfStruct = sizeof line;

  const HANDLE process = GetCurrentProcess();
  const HANDLE thread = GetCurrentThread();
  const auto walk = [&]() {
    return g_dbghelp.StackWalk64(machine, process, thread, &frame, &context, nullptr,
                                 g_dbghelp.SymFunctionTableAccess64, g_dbghelp.SymGetModuleBase64,
                                 nullptr);
  };
  if (!walk()) return trace;
  for (int i = 0; i < kMaxFrames; ++i) {
    const DWORD64 address = frame.AddrPC.Offset;
    ZeroMemory(symbol_buffer.data(), symbol_buffer.size());
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 2000;
    DWORD64 displacement = 0;
    DWORD line_displacement = 0;
    char number[16];
    snprintf(number, sizeof number, "%d", i);
    if (g_dbghelp.SymFromAddr != nullptr &&
        g_dbghelp.SymFromAddr(process, address, &displacement, symbol)) {
      char start[16];
      snprintf(start, sizeof start, "%08x", static_cast<unsigned>(symbol->Address));
      trace += std::string(number) + ". " + symbol->Name + "()";
      if (g_dbghelp.SymGetLineFromAddr64 != nullptr &&
          g_dbghelp.SymGetLineFromAddr64(process, address, &line_displacement, &line)) {
        trace += std::string(" file: ") + (line.FileName ? line.FileName : "") +
                 " line: " + std::to_string(line.LineNumber);
      }
      trace += std::string(" address: ") + start + "\n";
    } else {
      trace += std::string(number) + " address: " + LogicalAddress(address) + "\n";
    }
    if (!walk()) break;
  }
  return trace;
}

LONG WINAPI StackTraceFilter(EXCEPTION_POINTERS* pointers) {
  if (g_on_trace != nullptr && pointers != nullptr && pointers->ContextRecord != nullptr) {
    try {
      const std::string trace = FormatStackTrace(*pointers->ContextRecord);
      g_on_trace(trace.c_str());
    } catch (...) {
      // Out of memory while the process is dying: nothing more to report.
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// An abort becomes a structured exception, so that it reaches the filter.
void RaiseOnAbort(int) { RaiseException(0, 0, 0, nullptr); }

}  // namespace

void InstallStackTraceHandler(StackTraceCallback on_trace) {
  g_on_trace = on_trace;
  InitSymbols();
  SetUnhandledExceptionFilter(StackTraceFilter);
}

void InstallCrashDumpHandler(const std::string& dump_dir, CrashReportCallback on_dump) {
  try {
    g_dump_dir = Utf8ToWide(dump_dir);
  } catch (...) {
    g_dump_dir.clear();
  }
  g_on_dump = on_dump;
  LoadDbgHelp();
  SetUnhandledExceptionFilter(CrashDumpFilter);
  // The handler never returns, so the runtime's abort message is never shown
  // (msvcrt.dll has no _set_abort_behavior to switch it off).
  signal(SIGABRT, RaiseOnAbort);
}

void IgnoreInterruptSignal() { signal(SIGINT, SIG_IGN); }

namespace internal {

bool WriteDumpForTest(const std::string& path) {
  try {
    return WriteMiniDump(Utf8ToWide(path), nullptr);
  } catch (...) {
    return false;
  }
}

}  // namespace internal

}  // namespace lzelvo_setup
