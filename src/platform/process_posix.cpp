// POSIX backend of process.h: /proc, fork and exec, SIGKILL.
#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/breadcrumbs.h"
#include "platform/folders.h"

extern char** environ;

namespace lzelvo_setup {

namespace {

[[noreturn]] void FailStart(int code) {
  throw error::exception(error::kCreateProcess, GetErrorText(static_cast<std::uint32_t>(code)));
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to execute for `program`: a name with a "/" is taken as it is (a
// relative one from our working folder, as CreateProcess does, not from the
// child's); a bare name is searched in PATH. "" with `*code` set when none
// can be run.
std::string ResolveProgram(const std::string& program, int* code) {
  if (program.empty()) {
    *code = ENOENT;
    return "";
  }
  if (program.find('/') != std::string::npos) {
    if (program[0] == '/') return program;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
      *code = errno;
      return "";
    }
    return JoinPath(cwd, program);
  }
  const char* env_path = std::getenv("PATH");
  const std::string path = env_path && *env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = JoinPath(dir, program);
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  *code = ENOENT;
  return "";
}

// Everything below runs in a forked child of a possibly multi-threaded
// process: async-signal-safe calls only.
void MarkDescriptorsCloseOnExec() {
#if defined(SYS_close_range)
  // close_range(3, ~0U, CLOSE_RANGE_CLOEXEC)
  if (syscall(SYS_close_range, 3u, ~0u, 4u) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void ChildFail(int report_fd, int code) {
  ssize_t ignored = write(report_fd, &code, sizeof code);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const char* folder, const char* file, char* const* argv, int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  setsid();
  MarkDescriptorsCloseOnExec();
  if (chdir(folder) != 0) ChildFail(report_fd, errno);
  execve(file, argv, environ);
  ChildFail(report_fd, errno);
}

}  // namespace

void StartProcess(const std::string& folder, const std::string& command_line) {
  const std::vector<std::string> args = SplitCommandLine(command_line);
  const std::string program = args.empty() ? std::string() : args[0];
  internal::PlatformBreadcrumb("Process", "Start: " + folder + ", " + program);

  int code = 0;
  const std::string file = ResolveProgram(program, &code);
  if (file.empty()) FailStart(code);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) FailStart(errno);
  // The middle process exits at once, so the program is adopted by init and
  // never stays behind as our zombie.
  const pid_t middle = fork();
  if (middle < 0) {
    code = errno;
    close(report[0]);
    close(report[1]);
    FailStart(code);
  }
  if (middle == 0) {
    close(report[0]);
    const pid_t child = fork();
    if (child < 0) ChildFail(report[1], errno);
    if (child == 0) RunChild(folder.c_str(), file.c_str(), argv.data(), report[1]);
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Either the exec closes the pipe (success) or the child reports its errno.
  int child_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) FailStart(child_error);
}

bool TakeSingleInstanceLock(const std::string& name) {
  static std::mutex guard;
  static std::map<std::string, int> held;
  std::lock_guard<std::mutex> lock(guard);
  if (held.count(name)) return true;
  auto unavailable = [](const std::string& cause) {
    internal::PlatformBreadcrumb("Process", "Single-instance lock: " + cause);
    return true;
  };
  const std::string base = GetLocalAppDataDir();
  if (base.empty()) return unavailable("no per-user folder");
  const std::string folder = JoinPath(base, kPublisherDataDirName);
  if (!CreateDirectories(folder)) return unavailable(folder + ":" + GetLastErrorText());
  const std::string path = JoinPath(folder, name + ".lock");
  int fd = -1;
  // The file is deleted when its holder ends (below), so a lock taken on a
  // file that was deleted meanwhile is no lock: open the name again.
  for (int attempt = 0;; ++attempt) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return unavailable(path + ":" + GetLastErrorText());
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      close(fd);
      if (code == EWOULDBLOCK) return false;
      return unavailable(path + ":" + GetErrorText(static_cast<std::uint32_t>(code)));
    }
    struct stat held_file {};
    struct stat named_file {};
    if (fstat(fd, &held_file) == 0 && lstat(path.c_str(), &named_file) == 0 &&
        held_file.st_dev == named_file.st_dev && held_file.st_ino == named_file.st_ino) {
      break;
    }
    close(fd);
    if (attempt == 100) return unavailable(path + ": replaced again and again");
  }
  // Nothing of the lock stays after the run: the file goes while it is still
  // locked (a process waiting on it then sees it replaced), and its folder
  // with it when nothing else is in there.
  RunAtProcessEnd([path, folder] {
    unlink(path.c_str());
    rmdir(folder.c_str());
  });
  held[name] = fd;
  return true;
}

std::string ProcessExecutableName(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char target[PATH_MAX];
  const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
    return BaseName(path);
  }
  std::ifstream in(base + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return BaseName(first);
}

namespace {

// Every other process whose executable file name is `name`.
std::vector<pid_t> FindProcesses(const std::string& name, bool first_only) {
  std::vector<pid_t> found;
  if (name.empty()) return found;
  const pid_t self = getpid();
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (ProcessExecutableName(static_cast<int>(pid)) != name) continue;
    found.push_back(static_cast<pid_t>(pid));
    if (first_only) break;
  }
  closedir(dir);
  return found;
}

}  // namespace

void KillProcess(const std::string& name) {
  const std::vector<pid_t> found = FindProcesses(name, false);
  internal::PlatformBreadcrumb("Process", "Kill: " + name);
  for (pid_t pid : found) {
    if (kill(pid, SIGKILL) != 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool IsProcessRunning(const std::string& name) { return !FindProcesses(name, true).empty(); }

int CurrentProcessId() { return static_cast<int>(getpid()); }

void TerminateCurrentProcess(int exit_code) {
  internal::RunProcessEndHooks();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  _exit(exit_code);
}

void RemoveRunningProgram(const std::string& program, const std::string& folder) {
  if (unlink(program.c_str()) != 0 && errno != ENOENT) {
    internal::PlatformBreadcrumb("Process", "Remove own copy: " + program + ": " +
                                                GetErrorText(static_cast<std::uint32_t>(errno)));
    return;
  }
  if (!folder.empty()) rmdir(folder.c_str());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

// Set by the signal handler, read by the watching thread.
volatile sig_atomic_t g_termination_requested = 0;

void OnTerminationSignal(int) { g_termination_requested = 1; }

}  // namespace

void WatchTerminationRequest(std::function<void()> on_request) {
  static std::once_flag once;
  std::call_once(once, [&on_request] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::thread([request = std::move(on_request)] {
      while (g_termination_requested == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      request();
    }).detach();
  });
}

}  // namespace lzelvo_setup
