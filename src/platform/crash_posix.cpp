// POSIX crash handling. Everything between the fault and the report callback
// uses only async-signal-safe calls on pre-allocated memory: the dump folder
// is copied into a static buffer when the handler is installed, and the
// backtrace machinery is warmed up then (its first use may load libgcc).
#include "platform/crash.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace lzelvo_setup {

const char* const kCrashDumpExtension = "dmp";

namespace {

// Each of these signals gets the handler with SA_RESETHAND, so a second fault of the same kind
// inside the handler takes the default action instead of recursing.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 1 << 20;  // the report callback runs curl and TLS here
// Both handlers capture at most this many frames; deeper stacks are cut off.
constexpr int kMaxFrames = 50;

// Filled when the dump handler is installed, cut to 4095 bytes plus the NUL, so the handler reads
// the folder without allocating.
char g_dump_dir[4096];
CrashReportCallback g_on_dump = nullptr;
StackTraceCallback g_on_trace = nullptr;
// Static so the trace handler needs no heap; a trace longer than 16383 characters is silently cut
// off.
char g_trace_buffer[16384];

// A small append-only writer over a caller's buffer; never allocates.
struct Buffer {
  char* data;
  // Must be at least 1, because Add always writes the terminator at data[size].
  size_t capacity;
  size_t size = 0;
  // Copies until the source ends or only one byte is left for the NUL; whatever does not fit is
  // dropped without notice.
  void Add(const char* s) {
    while (*s != '\0' && size + 1 < capacity) data[size++] = *s++;
    data[size] = '\0';
  }
  // Collects digits least significant first, pads with zeros up to min_digits, then reverses.
  // Example: v=255, base 16, min_digits 4 gives digits f,f,0,0, reversed to 00ff.
  void AddUnsigned(uint64_t v, int base = 10, int min_digits = 1) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0 && n < 32);
    while (n < min_digits && n < 32) digits[n++] = '0';
    char out[33];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    Add(out);
  }
  // Pads to the full pointer width, so a 64-bit build always prints 16 hex digits after 0x.
  void AddHex(uintptr_t v) {
    Add("0x");
    AddUnsigned(v, 16, 2 * static_cast<int>(sizeof(uintptr_t)));
  }
};

// Retries a write interrupted by a signal and resumes after a partial one; any other error, or a
// write of zero bytes, ends it silently.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Creates every missing folder of `path` (a mutable copy).
void MakeDirs(char* path) {
  // Cuts the string at each slash to create every ancestor in turn, then restores the slash; mkdir
  // errors (folder exists, file in the way) are ignored, and the later open reports the failure.
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p == '/') {
      *p = '\0';
      mkdir(path, 0755);
      *p = '/';
    }
  }
  mkdir(path, 0755);
}

// Fills `name` with 32 random lower-case hex digits.
void RandomHexName(char* name) {
  // Stays zero when /dev/urandom cannot be opened or read.
  unsigned char bytes[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got = read(fd, bytes, sizeof bytes);
    (void)got;
    close(fd);
  }
  // Mix in the time and thread so two crashes never share a name even
  // without /dev/urandom.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds land in the low 32 bits and the thread id in the high 32; only the first 8 of the
  // 16 bytes are mixed.
  uint64_t mix =
      static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(syscall(SYS_gettid)) << 32);
  for (int i = 0; i < 8; ++i) bytes[i] ^= static_cast<unsigned char>(mix >> (8 * i));
  // Each byte becomes two digits, high nibble first, so `name` needs 33 bytes including the NUL.
  for (int i = 0; i < 16; ++i) {
    name[2 * i] = "0123456789abcdef"[bytes[i] >> 4];
    name[2 * i + 1] = "0123456789abcdef"[bytes[i] & 15];
  }
  name[32] = '\0';
}

// The header goes through a 512-byte stack buffer, the frames straight to the file, and
// /proc/self/maps is copied in 4 KiB chunks as the module list; no heap is used.
void WriteDump(int fd, int sig, const siginfo_t* info) {
  char line[512];
  Buffer b{line, sizeof line};
  b.Add("Crash dump\nSignal: ");
  b.AddUnsigned(static_cast<uint64_t>(sig));
  b.Add(" (");
  b.Add(SignalName(sig));
  b.Add(")\nCode: ");
  b.AddUnsigned(info != nullptr ? static_cast<uint64_t>(static_cast<unsigned>(info->si_code)) : 0);
  b.Add("\nAddress: ");
  b.AddHex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  b.Add("\nProcess: ");
  b.AddUnsigned(static_cast<uint64_t>(getpid()));
  b.Add("\nThread: ");
  b.AddUnsigned(static_cast<uint64_t>(syscall(SYS_gettid)));
  b.Add("\n\nBacktrace:\n");
  WriteAll(fd, b.data, b.size);

  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  // Writes one line per frame directly to the file, without the allocation that backtrace_symbols
  // needs.
  backtrace_symbols_fd(frames, n, fd);

  static const char kModules[] = "\nModules:\n";
  WriteAll(fd, kModules, sizeof kModules - 1);
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = read(maps, chunk, sizeof chunk)) > 0)
      WriteAll(fd, chunk, static_cast<size_t>(got));
    close(maps);
  }
}

// Writes a dump into the dump folder; `path` receives its name ("" when the
// file could not be created).
void WriteDumpFile(int sig, const siginfo_t* info, char* path, size_t capacity) {
  // MakeDirs edits its argument, so it works on a stack copy and the global stays whole for
  // building the path below.
  char dir[sizeof g_dump_dir];
  memcpy(dir, g_dump_dir, sizeof dir);
  MakeDirs(dir);
  char name[33];
  RandomHexName(name);
  // The path is folder/32hex.dmp; the caller's extra 64 bytes fit the longest folder plus slash,
  // name, dot and extension (4095+1+32+1+3).
  Buffer p{path, capacity};
  p.Add(g_dump_dir);
  p.Add("/");
  p.Add(name);
  p.Add(".");
  p.Add(kCrashDumpExtension);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    static const char kFailed[] = "CreateFile failed for the crash dump\n";
    WriteAll(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    // An empty path tells the report callback that no dump exists.
    path[0] = '\0';
    return;
  }
  WriteDump(fd, sig, info);
  close(fd);
  static const char kCreated[] = "Minidump created.\n";
  WriteAll(STDOUT_FILENO, kCreated, sizeof kCreated - 1);
}

// Restores the default action and unblocks the signal, which is blocked while its handler runs, so
// raise ends the process and the parent sees this signal as the cause.
void ReRaise(int sig) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void DumpHandler(int sig, siginfo_t* info, void*) {
  // The dump writing changes errno; it is put back before the signal is raised again.
  int saved_errno = errno;
  // Static to keep 4160 bytes off the alternate stack and to hand the callback a pointer that
  // stays valid.
  static char path[sizeof g_dump_dir + 64];
  WriteDumpFile(sig, info, path, sizeof path);
  if (g_on_dump != nullptr) g_on_dump(path);
  errno = saved_errno;
  ReRaise(sig);
}

// Formats the signal and address, then one line per frame: symbol and its start when dladdr finds
// one, else module plus offset, else the raw address; then calls the callback and raises the
// signal again.
void TraceHandler(int sig, siginfo_t* info, void*) {
  Buffer b{g_trace_buffer, sizeof g_trace_buffer};
  b.Add(SignalName(sig));
  b.Add(" at ");
  b.AddHex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  b.Add("\n");
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  for (int i = 0; i < n; ++i) {
    Dl_info dl;
    memset(&dl, 0, sizeof dl);
    b.AddUnsigned(static_cast<uint64_t>(i));
    if (dladdr(frames[i], &dl) != 0 && dl.dli_sname != nullptr) {
      b.Add(". ");
      b.Add(dl.dli_sname);
      b.Add("() address: ");
      b.AddHex(reinterpret_cast<uintptr_t>(dl.dli_saddr));
    } else {
      b.Add(" address: ");
      if (dl.dli_fname != nullptr) {
        b.Add(dl.dli_fname);
        b.Add("+");
        b.AddHex(reinterpret_cast<uintptr_t>(frames[i]) -
                 reinterpret_cast<uintptr_t>(dl.dli_fbase));
      } else {
        b.AddHex(reinterpret_cast<uintptr_t>(frames[i]));
      }
    }
    b.Add("\n");
  }
  if (g_on_trace != nullptr) g_on_trace(g_trace_buffer);
  ReRaise(sig);
}

// Allocates 1 MiB once and reuses it when a handler is installed again; sigaltstack covers only
// the calling thread, and if malloc fails no alternate stack is set.
void PrepareAlternateStack() {
  static void* stack = nullptr;
  if (stack == nullptr) {
    stack = std::malloc(kAltStackSize);
    if (stack == nullptr) return;
  }
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = stack;
  ss.ss_size = kAltStackSize;
  sigaltstack(&ss, nullptr);
}

// Each call replaces the handlers of all five signals, so installing the dump handler supersedes
// the trace handler.
void InstallHandler(void (*handler)(int, siginfo_t*, void*)) {
  // The first backtrace() may load the unwinder, which allocates: do it now.
  void* warm[2];
  backtrace(warm, 2);
  PrepareAlternateStack();
  for (int sig : kFatalSignals) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = handler;
    // SA_SIGINFO supplies the faulting address, and SA_ONSTACK runs the handler on the alternate
    // stack so a stack overflow can still be handled.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void InstallStackTraceHandler(StackTraceCallback on_trace) {
  // Stored before the handlers go in, so a fault right after installation already finds the
  // callback.
  g_on_trace = on_trace;
  InstallHandler(TraceHandler);
}

void InstallCrashDumpHandler(const std::string& dump_dir, CrashReportCallback on_dump) {
  // Copies at most 4095 bytes so the folder always ends with a NUL; a longer folder is cut short.
  size_t n = dump_dir.size() < sizeof g_dump_dir - 1 ? dump_dir.size() : sizeof g_dump_dir - 1;
  memcpy(g_dump_dir, dump_dir.data(), n);
  g_dump_dir[n] = '\0';
  g_on_dump = on_dump;
  InstallHandler(DumpHandler);
}

void IgnoreInterruptSignal() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

namespace internal {

// The zeroed siginfo makes the dump show SIGSEGV with code 0 and address zero.
bool WriteDumpForTest(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  siginfo_t info;
  memset(&info, 0, sizeof info);
  WriteDump(fd, SIGSEGV, &info);
  close(fd);
  return true;
}

}  // namespace internal

}  // namespace lzelvo_setup
