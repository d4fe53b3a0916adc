// Tests of the POSIX backend: processes, links, ACLs, the registry store under
// two processes, and the XDG and mount-table rules.
#include <acl/libacl.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/folders.h"
#include "platform/posix_internal.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/capabilities.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::DropEffectiveCapabilities;
using test_support::PathExists;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

// Waits up to 10 s for `done`.
bool WaitFor(const std::function<bool()>& done) {
  // 1000 tries with a 10 ms sleep give the 10 s bound. The check after the loop catches a
  // condition met during the last sleep.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A copy of /bin/sleep named `name` in `dir`.
std::string CopySleep(const std::string& dir, const std::string& name) {
  const std::string path = JoinPath(dir, name);
  // overwrite_existing replaces a copy left by an earlier call instead of throwing.
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  // The owner gets all rights and group and others may only execute, which is enough for execv in
  // the child.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  return path;
}

// Starts `program` with `args` as our child and waits until it runs the
// program (until then /proc shows the test binary).
pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  // The child only execs. On failure _exit(127) ends it without running gtest's or the C library's
  // exit handlers in the forked copy.
  const pid_t pid = fork();
  if (pid == 0) {
    // execv wants non-const char pointers, hence the casts. The strings stay alive because either
    // exec replaces the process or _exit follows.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The name compared with /proc is the last path component. With no slash, npos + 1 wraps to 0
  // and the whole string is used.
  const std::string name = program.substr(program.find_last_of('/') + 1);
  // Waiting here means later lookups by name see the new program, not the forked copy of the test
  // binary.
  EXPECT_TRUE(WaitFor([&] { return ProcessExecutableName(pid) == name; })) << name;
  return pid;
}

// Runs f and returns the text of an error::exception it throws, storing its code. When nothing is
// thrown, the code is -1 and the text empty. Exceptions of other types pass through.
std::string DetailOf(const std::function<void()>& f, int* code) {
  try {
    f();
  } catch (const error::exception& e) {
    *code = e.code;
    return e.what();
  }
  *code = -1;
  return "";
}

// ---------------------------------------------------------------------------
// Processes

TEST(KillProcess, EndsEveryProcessOfTheExactNameWithSignal9) {
  ScopedTestEnv env;
  // Longer than the 15 characters /proc/<pid>/comm keeps.
  const std::string name = "launcherzelvo_" + std::to_string(getpid()) + ".exe";
  std::string other_case = name;
  // Only the first letter changes, 'l' to 'L', so this name differs from the first in letter case
  // alone.
  other_case[0] = 'L';
  const std::string program = CopySleep(env.root(), name);
  const std::string other_program = CopySleep(env.root(), other_case);
  // Two processes of the exact name and one of the case variant, each sleeping 30 s so they
  // outlive the test unless killed.
  const pid_t first = Spawn(program, {"30"});
  const pid_t second = Spawn(program, {"30"});
  const pid_t survivor = Spawn(other_program, {"30"});

  EXPECT_TRUE(IsProcessRunning(name));
  std::string upper = name;
  ToUpperInPlace(upper);
  // The upper-cased name matches none of the three programs, so the lookup compares
  // case-sensitively.
  EXPECT_FALSE(IsProcessRunning(upper));

  const auto start = std::chrono::steady_clock::now();
  KillProcess(name);
  const auto took = std::chrono::steady_clock::now() - start;
  for (pid_t pid : {first, second}) {
    int status = 0;
    // Both are our children, so waitpid reaps them and reports the signal that ended them.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  // The pause after each killed process (reported, not asserted).
  std::cout << "KillProcess of two took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // With both reaped, no process of the exact name is left.
  EXPECT_FALSE(IsProcessRunning(name));

  // The name differing in letter case only was left alone.
  EXPECT_EQ(waitpid(survivor, nullptr, WNOHANG), 0);
  EXPECT_TRUE(IsProcessRunning(other_case));
  // The case variant is ended and reaped here so it does not outlive the test.
  kill(survivor, SIGKILL);
  waitpid(survivor, nullptr, 0);

  KillProcess("");  // matches nothing
  EXPECT_FALSE(IsProcessRunning(""));
}

// The child side of ProgramNeverFindsItself, run in a renamed copy of this
// test binary.
TEST(SelfProbe, ChildSide) {
  // The parent sets this to "alone" or "other". In a normal run it is unset and the test skips.
  const char* expect = std::getenv("LZ_PLATFORM_SELF_PROBE");
  if (!expect) GTEST_SKIP() << "runs only inside ProgramNeverFindsItself";
  const std::string own = GetApplicationFileName();
  // The probe's own name must count as running only when a second process, not the probe itself,
  // carries it.
  EXPECT_EQ(IsProcessRunning(own), std::string(expect) == "other");
  // If KillProcess ended this process, the child would die by signal and the parent's exit-status
  // check would fail.
  if (std::string(expect) == "alone") KillProcess(own);  // must not end us
}

TEST(ProcessByName, ProgramNeverFindsItselfButFindsASecondInstance) {
  ScopedTestEnv env;
  // The pid makes the name unique per run. The name is longer than the 15 characters
  // /proc/<pid>/comm keeps, as in the kill test.
  const std::string name = "game-center_setup_" + std::to_string(getpid()) + ".exe";
  const std::string copy = JoinPath(env.root(), name);
  // A copy of this test binary under the product's name, so the child runs gtest under the name
  // the probe looks for.
  fs::copy_file(GetApplicationPath(), copy);
  fs::permissions(copy, fs::perms::owner_all);
  // Runs the copy with only SelfProbe.ChildSide selected and returns its raw wait status. gtest
  // exits with 0 only if the child's expectations held.
  const auto run_probe = [&copy](const char* expect) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("LZ_PLATFORM_SELF_PROBE", expect, 1);
      execl(copy.c_str(), copy.c_str(), "--gtest_filter=SelfProbe.ChildSide", nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };
  // First with no other process of that name: the probe must not find itself.
  int status = run_probe("alone");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A sleep copy with the same file name in another folder. Only the name matters to the lookup.
  const pid_t second = Spawn(CopySleep(env.tmp(), name), {"30"});
  status = run_probe("other");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  kill(second, SIGKILL);
  waitpid(second, nullptr, 0);
}

TEST(StartProcess, RunsTheProgramInTheFolderWithoutOurDescriptors) {
  ScopedTestEnv env;
  // Blanks in both the folder and the program path check that the quoting of the command line
  // survives.
  const std::string folder = JoinPath(env.root(), "folder with blank");
  ASSERT_TRUE(CreateDirectories(folder));
  const std::string shell = JoinPath(folder, "my shell");
  fs::copy_file("/bin/sh", shell);
  fs::permissions(shell, fs::perms::owner_all);

  // A descriptor of ours without close-on-exec.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // A fixed descriptor number chosen by the test. dup2 places the open file there without
  // FD_CLOEXEC, so only StartProcess can keep it from the program.
  const int leaked = 57;
  ASSERT_EQ(dup2(fd, leaked), leaked);
  close(fd);

  // The shell writes its own /proc/$$/fd listing and working folder to .tmp files and then renames
  // them, so each .txt file appears only once complete.
  StartProcess(folder, QuoteCommandLineArgument(shell) +
                           " -c \"ls /proc/$$/fd > fds.tmp && pwd > cwd.tmp && mv fds.tmp fds.txt"
                           " && mv cwd.tmp cwd.txt\"");
  // Closed only after StartProcess, so the descriptor was open in our process while the program
  // started.
  close(leaked);
  const std::string cwd_file = JoinPath(folder, "cwd.txt");
  // cwd.txt is renamed last, so once it exists fds.txt is complete too.
  ASSERT_TRUE(WaitFor([&] { return PathExists(cwd_file); }));
  EXPECT_EQ(ReadFile(cwd_file), folder + "\n");
  // The leading newline lets each descriptor number be matched as a whole line, so 57 does not
  // match 157 or 570.
  const std::string fds = "\n" + ReadFile(JoinPath(folder, "fds.txt"));
  EXPECT_EQ(fds.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << fds;
  // The program is not our child: nothing is left for us to reap.
  errno = 0;
  // With no child of ours left, waitpid(-1, WNOHANG) fails with ECHILD. A direct child still
  // running would give 0 instead.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // A bare program name is searched in PATH.
  StartProcess(folder, "sh -c \"pwd > bare.txt\"");
  // Waits for content, not just the file, since the shell creates bare.txt before pwd writes to
  // it.
  EXPECT_TRUE(WaitFor([&] { return !ReadFile(JoinPath(folder, "bare.txt")).empty(); }));
}

TEST(StartProcess, FailsWithCode4AndTheSystemText) {
  ScopedTestEnv env;
  const std::string not_executable = JoinPath(env.root(), "data.txt");
  WriteFile(not_executable, "x");
  struct Case {
    std::string folder;
    std::string command_line;
    int error;
  };
  // Each case expects the errno the system itself reports: a missing folder, a missing program
  // given by path, a bare name found nowhere in PATH, an empty command line, and a file without
  // execute rights.
  const Case cases[] = {
      {JoinPath(env.root(), "missing folder"), "/bin/true", ENOENT},
      {env.root(), JoinPath(env.root(), "missing.exe") + " arg", ENOENT},
      {env.root(), "no-such-program-anywhere", ENOENT},
      {env.root(), "", ENOENT},
      {env.root(), not_executable, EACCES},
  };
  for (const auto& c : cases) {
    if (c.error == EACCES && geteuid() == 0)
      continue;  // root may open any file; exec still refuses
    int code = 0;
    const std::string detail = DetailOf([&] { StartProcess(c.folder, c.command_line); }, &code);
    EXPECT_EQ(code, error::kCreateProcess) << c.command_line;
    // The detail must be exactly the system text for that errno, with nothing added.
    EXPECT_EQ(detail, GetErrorText(static_cast<std::uint32_t>(c.error))) << c.command_line;
  }
}

// ---------------------------------------------------------------------------
// Removal of a file that cannot be deleted

TEST(RemoveDirectoryTree, StopsWithCode12AtAFileThatCannotBeDeleted) {
  ScopedTestEnv env;
  const std::string tree = JoinPath(env.root(), "tree");
  const std::string locked = JoinPath(tree, "locked");
  const std::string file = JoinPath(locked, "stuck.txt");
  WriteFile(file, "x");
  // 0555 on the parent folder takes away its write right, so the file inside cannot be unlinked
  // even though the file itself stays writable.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  // The removal runs in a child without capabilities (root ignores the
  // permission bits otherwise). It keeps the test's user, so it reaches the
  // test's folder however the folders above it are set.
  int pipe_fds[2];
  // The pipe carries the child's code and detail back, since a gtest failure inside the forked
  // child would not reach the parent.
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    // -2 marks that the removal never ran because the capabilities could not be dropped.
    int code = -2;
    std::string detail = "the capabilities could not be dropped";
    if (DropEffectiveCapabilities()) {
      detail = DetailOf([&] { RemoveDirectoryTree(tree); }, &code);
    }
    // Sent as "<code>|<detail>", e.g. "12|<path of stuck.txt>: permission denied" when the removal
    // stops at the file.
    const std::string report = std::to_string(code) + "|" + detail;
    ssize_t ignored = write(pipe_fds[1], report.data(), report.size());
    (void)ignored;
    // _exit keeps the forked copy from running gtest's teardown and static destructors.
    _exit(0);
  }
  close(pipe_fds[1]);
  // Reaping first means the child's single write has finished before the read.
  waitpid(pid, nullptr, 0);
  char buffer[1024];
  const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
  close(pipe_fds[0]);
  ASSERT_GT(n, 0);
  const std::string report(buffer, static_cast<std::size_t>(n));
  // The report names the file that could not be deleted, and that file is still there afterwards.
  EXPECT_EQ(report, "12|" + file + ": permission denied");
  EXPECT_TRUE(PathExists(file));
  // Gives back the write right so the folder can be removed after the test.
  chmod(locked.c_str(), 0755);
}

// Every folder is reached from the one above it, never by its whole path, so
// a tree deeper than the system's path limit goes whole.
TEST(RemoveDirectoryTree, TreeDeeperThanThePathLimitGoesWhole) {
  ScopedTestEnv env;
  const std::string tree = JoinPath(env.root(), "deep");
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  // An O_PATH descriptor per level lets the tree be built one level down at a time. Building by
  // full path would hit the system's path limit.
  int dir = open(tree.c_str(), O_PATH | O_DIRECTORY);
  std::size_t length = tree.size();
  std::size_t levels = 0;
  // Adds levels of 200-character names until the path passes 6000 characters. Each level adds 201,
  // so a tree path of 60 characters gives 30 levels (60 + 30 × 201 = 6090).
  for (; length < 6000; ++levels) {
    // The letter cycles a to z by level.
    const std::string name(200, static_cast<char>('a' + levels % 26));
    ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
    // A file "f" in every folder but the deepest, beside the next level, so each of them has
    // content to remove.
    const int fd = openat(dir, "f", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // The next level is opened before the current one is closed, so there is always a descriptor
    // to go on from.
    const int next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY);
    close(dir);
    dir = next;
    length += 1 + name.size();
  }
  close(dir);
  std::vector<float> seen;
  RemoveDirectoryTree(tree, [&seen](float p) { seen.push_back(p); });
  EXPECT_FALSE(PathExists(tree));
  ASSERT_FALSE(seen.empty());
  // One progress report per level made, and the last one reports 100.
  EXPECT_EQ(seen.size(), levels);
  EXPECT_FLOAT_EQ(seen.back(), 100.0f);
}

// ---------------------------------------------------------------------------
// A folder of the tree swapped for a link while the removal runs

// Another user's program, run at a named point of the removal: as the user
// nobody when the test runs as root (the elevated removal), with only a
// descriptor of the folder it may write in; it moves the folder `name` of
// `folder` into its own folder `aside` and puts a link to `target` in its
// place. False when the swap failed.
bool SwapFolderForLink(const std::string& folder, const std::string& name, const std::string& aside,
                       const std::string& target) {
  // Both descriptors are opened before the fork, and the child works only through them, never
  // through the paths. O_CLOEXEC keeps them out of any later exec.
  const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int own = open(aside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // Group before user: once setuid has left root, setgid would no longer be allowed. Each
    // failing step has its own exit code, 2, 3 or 4.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // Moves the folder into aside under the same name, then creates a symlink of that name where
    // it was.
    if (renameat(dir, name.c_str(), own, name.c_str()) != 0) _exit(3);
    if (symlinkat(target.c_str(), dir, name.c_str()) != 0) _exit(4);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(dir);
  close(own);
  // True only for exit code 0, that is, when the drop of rights, the rename and the link all
  // succeeded.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tree the other user may change: its folders belong to nobody (a folder
// the users may write to, as the launcher's folder is on Windows); the link's
// target and everything else outside belong to root.
TEST(RemoveDirectoryTree, FolderSwappedForALinkDuringTheRemovalGoesAsTheLink) {
  struct Case {
    const char* name;
    internal::RemovalPoint point;
    const char* swapped;  // relative to the tree; "" is the tree itself
  };
  // kBeforeOpeningFolder swaps a folder already listed but not yet opened. kBeforeRemovingFolder
  // swaps one already emptied. The last case swaps the tree root itself.
  const Case cases[] = {
      {"listed_then_swapped", internal::RemovalPoint::kBeforeOpeningFolder, "sub"},
      {"deep_listed_then_swapped", internal::RemovalPoint::kBeforeOpeningFolder, "sub/deeper"},
      {"emptied_then_swapped", internal::RemovalPoint::kBeforeRemovingFolder, "sub"},
      {"tree_itself_swapped", internal::RemovalPoint::kBeforeOpeningFolder, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestEnv env;
    // A removal that followed the link would reach keep.txt and keep2.txt, so they must survive
    // unchanged.
    const std::string target = JoinPath(env.root(), "outside");
    WriteFile(JoinPath(target, "keep.txt"), "precious");
    WriteFile(JoinPath(target, "sub/deeper/keep2.txt"), "precious too");
    const std::string aside = JoinPath(env.root(), "other_user");
    const std::string shared = JoinPath(env.root(), "shared");
    const std::string tree = JoinPath(shared, "tree");
    for (const char* file : {"a.bin", "sub/b.bin", "sub/deeper/c.bin", "sub/deeper/d.bin"})
      WriteFile(JoinPath(tree, file), "ours");
    fs::create_directories(aside);
    // Run as root, these folders go to the other user. Otherwise they stay the test user's, and
    // the child, which then keeps that user, can still rename in them.
    for (const std::string& mine : {aside, shared, tree, tree + "/sub", tree + "/sub/deeper"}) {
      if (geteuid() == 0) {
        ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
      }
    }

    // For "" the swapped path is the tree itself, giving folder = shared and name = "tree". For
    // "sub/deeper" it gives folder = tree/sub and name = "deeper".
    const std::string swapped = *c.swapped ? JoinPath(tree, c.swapped) : tree;
    const std::string folder = swapped.substr(0, swapped.rfind('/'));
    const std::string name = swapped.substr(swapped.rfind('/') + 1);
    int swaps = 0;
    // The hook is called at each named point with the path about to be handled. swaps++ > 0 lets
    // only the first match swap.
    internal::SetRemovalHook([&](internal::RemovalPoint point, const std::string& path) {
      if (point != c.point || path != swapped || swaps++ > 0) return;
      EXPECT_TRUE(SwapFolderForLink(folder, name, aside, target));
    });
    // The removal must finish without an error even though a folder it met turned into a link.
    EXPECT_NO_THROW(RemoveDirectoryTree(tree, [](float) {}));
    // Clearing the hook keeps it from firing in later removals within this process.
    internal::SetRemovalHook({});

    EXPECT_EQ(swaps, 1);
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(ReadFile(JoinPath(target, "keep.txt")), "precious");
    EXPECT_EQ(ReadFile(JoinPath(target, "sub/deeper/keep2.txt")), "precious too");
    // What the other user moved away is where it was moved to: the removal
    // never followed it; a folder moved away after it was emptied is empty.
    const std::string moved = JoinPath(aside, name);
    EXPECT_TRUE(fs::is_directory(moved));
    // Swapped before it was opened, the folder still holds its files. Swapped after it was
    // emptied, it is empty.
    if (c.point == internal::RemovalPoint::kBeforeOpeningFolder) {
      EXPECT_FALSE(fs::is_empty(moved));
    } else {
      EXPECT_TRUE(fs::is_empty(moved));
    }
  }
}

// ---------------------------------------------------------------------------
// Links

TEST(DesktopEntryText, QuotesTheTargetAndEscapesValues) {
  // No Icon line when the icon is empty, and the target stands in double quotes on Exec. In the
  // second case the Name newline becomes \n, and Path only has its backslash doubled.
  EXPECT_EQ(internal::DesktopEntryText("Zelvo Vizo Zezori", "/opt/zelvo/launcherzelvo.exe",
                                       "/opt/zelvo", ""),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Zelvo Vizo Zezori\n"
            "Exec=\"/opt/zelvo/launcherzelvo.exe\"\nPath=/opt/zelvo\nTerminal=false\n");
  // Reserved characters are escaped inside the quotes, "%" is doubled, and
  // the backslashes are escaped once more as a string value.
  EXPECT_EQ(internal::DesktopEntryText("A\nB", "/o p/\"q\"$x`%y\\z/l.exe", "/o p\\", "/i/icon.png"),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=A\\nB\n"
            "Exec=\"/o p/\\\\\"q\\\\\"\\\\$x\\\\`%%y\\\\\\\\z/l.exe\"\nPath=/o p\\\\\n"
            "Icon=/i/icon.png\nTerminal=false\n");
}

TEST(CreateLink, WritesOneExecutableDesktopEntry) {
  ScopedTestEnv env;
  const std::string folder = "/opt/Zelvo Vizo";
  // Called twice with the same name: the second call replaces the first entry, so one file
  // remains.
  CreateLink(folder, "Zelvo Vizo Zezori", "/opt/icon.png");
  CreateLink(folder, "Zelvo Vizo Zezori", "/opt/icon.png");
  const std::string link =
      JoinPath(env.desktop(), std::string("Zelvo Vizo Zezori") + kLinkExtension);
  // The entry runs the launcher executable inside the folder, with the folder as its working path.
  EXPECT_EQ(ReadFile(link),
            internal::DesktopEntryText("Zelvo Vizo Zezori", folder + "/" + kLauncherExe, folder,
                                       "/opt/icon.png"));
  struct stat st;
  ASSERT_EQ(stat(link.c_str(), &st), 0);
  // The permission bits must be exactly 0755, with no setuid, setgid or sticky bit.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(env.desktop())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // Pointing the desktop at a folder that does not exist makes the write fail with ENOENT.
  env.Set("XDG_DESKTOP_DIR", JoinPath(env.root(), "no desktop"));
  int code = 0;
  const std::string detail = DetailOf([&] { CreateLink(folder, "X"); }, &code);
  EXPECT_EQ(code, error::kCreateLink);
  // Here the detail is the call's name followed by the system text.
  EXPECT_EQ(detail, "CreateLink: " + GetErrorText(ENOENT));
}

TEST(CopyFileOverwrite, ReplacesTheTargetWholeOrNotAtAll) {
  ScopedTestEnv env;
  const std::string from = JoinPath(env.root(), "setup.exe");
  const std::string to = JoinPath(env.tmp(), "uninstall.exe");
  WriteFile(from, "new program");
  ASSERT_EQ(chmod(from.c_str(), 0755), 0);
  // The old content is longer, so a write over it in place without truncating would leave its tail
  // behind.
  WriteFile(to, "old program, longer than the new one");
  CopyFileOverwrite(from, to);
  EXPECT_EQ(ReadFile(to), "new program");
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  // The mode bits come from the source.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A failed copy leaves the target as it was and nothing beside it.
  CopyFileOverwrite(JoinPath(env.root(), "missing.exe"), to);
  EXPECT_EQ(ReadFile(to), "new program");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(env.tmp())) {
    (void)e;
    ++entries;
  }
  // One entry means no temporary file was left beside the target.
  EXPECT_EQ(entries, 1);
}

// ---------------------------------------------------------------------------
// Single instance

// Setups started at the same moment, many times over: exactly one gets the
// lock each time, and it is free again once its holder has ended.
TEST(TakeSingleInstanceLock, OfProcessesStartedTogetherExactlyOneGetsIt) {
  ScopedTestEnv env;
  for (int round = 0; round < 10; ++round) {
    // Closing go releases all three children at once. results carries one '1' or '0' from each.
    // Closing release lets them end, which keeps every holder holding until all have answered.
    int go[2], results[2], release[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t children[3];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Each child closes the write ends it does not use, so the parent's close is the last one
        // and gives the readers end of file.
        close(go[1]);
        close(release[1]);
        char byte;
        // Blocks until the parent closes go, when read returns 0, and retries on EINTR.
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        const char got = TakeSingleInstanceLock("game-center_setup.exe") ? '1' : '0';
        if (write(results[1], &got, 1) != 1) _exit(2);
        while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
      }
    }
    close(go[0]);
    close(results[1]);
    close(release[0]);
    // Closing the last write end of go wakes all three readers together.
    close(go[1]);  // all start at once
    std::string got;
    char byte;
    while (got.size() < 3 && read(results[0], &byte, 1) == 1) got += byte;
    // release is closed only after three answers, so no child can end and free its lock before
    // another has tried.
    close(release[1]);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    close(results[0]);
    // Exactly one of the three got the lock in every round.
    EXPECT_EQ(std::count(got.begin(), got.end(), '1'), 1) << "round " << round << ": " << got;
    EXPECT_EQ(got.size(), 3u);
  }
  // This process was never one of them: the lock is free, and stays ours.
  EXPECT_TRUE(TakeSingleInstanceLock("game-center_setup.exe"));
  EXPECT_TRUE(TakeSingleInstanceLock("game-center_setup.exe"));
  const std::string lock_file = env.data_home() + "/zelvo/game-center_setup.exe.lock";
  struct stat st;
  // lstat, so the lock must be a regular file itself, not a link.
  ASSERT_EQ(lstat(lock_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  int status = 0;
  const pid_t other = fork();
  if (other == 0) {
    // A separate shell opens the same file and tries a non-blocking flock on it. It must fail
    // while this process holds the lock.
    execl("/bin/sh", "sh", "-c", ("exec 9<>'" + lock_file + "' && flock -n 9").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_NE(WEXITSTATUS(status), 0) << "another program got the lock we hold";
}

// ---------------------------------------------------------------------------
// Private folders in a shared place

TEST(MakePrivateDirectory, UsesOnlyAFolderNobodyElseCanWrite) {
  ScopedTestEnv env;
  // Sticky and writable by all, as /tmp usually is.
  ASSERT_EQ(chmod(env.tmp().c_str(), 01777), 0);
  const std::string elsewhere = JoinPath(env.root(), "elsewhere");
  // The target of the link case. Its mode is checked at the end to be unchanged.
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;  // nothing planted when empty
    bool kept;
  };
  // kept says whether the path itself must be used. Otherwise a new folder beside it is expected.
  const Case cases[] = {
      {"missing", {}, true},
      {"own private folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, true},
      {"link to a folder",
       [&](const std::string& p) { ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0); }, false},
      {"group-writable folder",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0770);
       },
       false},
      {"world-writable folder",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0777);
       },
       false},
      {"another user's folder",
       [](const std::string& p) {
         // Run as a normal user, the folder stays the test user's and is kept, hence the kept
         // value geteuid() != 0.
         mkdir(p.c_str(), 0700);
         // Only root can give a folder away; for anyone else it stays theirs.
         if (geteuid() == 0) {
           ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         }
       },
       geteuid() != 0},
      {"a file", [](const std::string& p) { WriteFile(p, "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own name under tmp, e.g. tmp/f_missing.
    const std::string path = JoinPath(env.tmp(), std::string("f_") + c.name);
    if (c.plant) c.plant(path);
    const std::string got = MakePrivateDirectory(path);
    struct stat st;
    ASSERT_EQ(lstat(got.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    // No group or other bits at all, whatever was planted.
    EXPECT_EQ(st.st_mode & 077, 0u);
    if (c.kept) {
      EXPECT_EQ(got, path);
    } else {
      // A replacement is the path, "_" and six more characters: 7 in all beyond the path.
      EXPECT_EQ(got.rfind(path + "_", 0), 0u) << got;
      EXPECT_EQ(got.size(), path.size() + 7) << got;
    }
  }
  struct stat st;
  // The link's target was neither changed in mode nor given away through the link.
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The staging of an elevated process (root here) and the checks behind it.
TEST(ElevatedStaging, RootOnlyFoldersUnderFoldersOnlyRootCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (chown, and root is the elevated case)";
  ScopedTestEnv env;
  ASSERT_TRUE(IsElevated());

  // The root: TMPDIR when it and every folder above are root's alone or sticky.
  struct RootCase {
    const char* name;
    unsigned parent_mode;
    unsigned mode;
    unsigned uid;
    bool accepted;
  };
  // mode and uid are for TMPDIR itself, parent_mode for the folder above it. The sticky bit makes
  // a folder writable by all acceptable at either level.
  const RootCase roots[] = {
      {"private", 0755, 0700, 0, true},
      {"sticky, writable by all", 0755, 01777, 0, true},
      {"writable by all", 0755, 0777, 0, false},
      {"writable by the group", 0755, 0770, 0, false},
      {"another user's", 0755, 0700, 65534, false},
      {"under a folder writable by all", 0777, 0700, 0, false},
      {"under a sticky folder", 01777, 0700, 0, true},
  };
  for (const RootCase& c : roots) {
    SCOPED_TRACE(c.name);
    const std::string parent = JoinPath(env.root(), std::string("p_") + c.name);
    const std::string dir = JoinPath(parent, "tmp");
    ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parent_mode), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    // The group is always root's; only the owner varies.
    ASSERT_EQ(chown(dir.c_str(), c.uid, 0), 0);
    env.Set("TMPDIR", dir);
    if (c.accepted) {
      // An accepted root is returned with a trailing slash.
      EXPECT_EQ(GetStagingRoot(), dir + "/");
      const std::string staged = CreateStagingDir();
      // Staged folders are named launcherzelvo_setup_ plus a suffix, directly under the root.
      EXPECT_EQ(staged.rfind(dir + "/launcherzelvo_setup_", 0), 0u) << staged;
      EXPECT_TRUE(IsAdminOnlyDirectory(staged));
    } else {
      try {
        CreateStagingDir();
        ADD_FAILURE() << "accepted";
      } catch (const error::exception& e) {
        EXPECT_EQ(e.code, error::kGetTempDir);
        EXPECT_NE(std::string(e.what()).find(": not a folder only root can change"),
                  std::string::npos)
            << e.what();
      }
      // Nothing is created inside a rejected root.
      EXPECT_EQ(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    }
  }

  // A link to a good folder counts as that folder.
  const std::string good = JoinPath(env.root(), "p_private/tmp");
  const std::string link = JoinPath(env.root(), "link");
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  env.Set("TMPDIR", link);
  // The link is resolved: the result names the real folder, not the link.
  EXPECT_EQ(GetStagingRoot(), good + "/");

  // Each staged folder is new, root's and 0700.
  env.Set("TMPDIR", env.tmp());
  const std::string a = CreateStagingDir();
  const std::string b = CreateStagingDir();
  EXPECT_NE(a, b);
  for (const std::string& made : {a, b}) {
    struct stat st;
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST(ElevatedStaging, KeepsOnlyAFolderNoOneButRootCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ScopedTestEnv env;
  const std::string elsewhere = JoinPath(env.root(), "elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  // Builds a planter that makes a folder with the given mode, owned by uid and by group root.
  auto folder = [](unsigned mode, unsigned uid) {
    return [mode, uid](const std::string& p) {
      ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
      ASSERT_EQ(chmod(p.c_str(), mode), 0);
      ASSERT_EQ(chown(p.c_str(), uid, 0), 0);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;  // nothing planted when empty
    bool kept;
  };
  const Case cases[] = {
      {"missing", {}, true},
      {"root's private folder", folder(0700, 0), true},
      {"readable by others", folder(0755, 0), true},
      {"group-writable", folder(0770, 0), false},
      {"another user's private folder", folder(0700, 65534), false},
      {"link to a private folder",
       [&](const std::string& p) { ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0); }, false},
      {"a file", [](const std::string& p) { WriteFile(p, "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = JoinPath(env.tmp(), std::string("f_") + c.name);
    if (c.plant) c.plant(path);
    // The check alone accepts only an existing fit folder. A missing path becomes admin-only only
    // once MakeAdminOnlyDirectory creates it.
    EXPECT_EQ(IsAdminOnlyDirectory(path), c.kept && c.plant != nullptr);
    const std::string got = MakeAdminOnlyDirectory(path);
    EXPECT_TRUE(IsAdminOnlyDirectory(got)) << got;
    if (c.kept) {
      EXPECT_EQ(got, path);
    } else {
      EXPECT_EQ(got.rfind(path + "_", 0), 0u) << got;
      // As with private folders, a replacement is the path plus seven characters.
      EXPECT_EQ(got.size(), path.size() + 7) << got;
    }
  }
}

// ---------------------------------------------------------------------------
// Folder rights

std::string AclText(const std::string& path, acl_type_t type) {
  // Returns the ACL as one entry per line, framed by newlines, or "" when it cannot be read. The
  // framing lets callers search for a whole line such as "\ngroup:users:r-x\n".
  acl_t acl = acl_get_file(path.c_str(), type);
  if (!acl) return "";
  char* text = acl_to_any_text(acl, nullptr, '\n', 0);
  std::string out = text ? text : "";
  // acl_free releases both the text and the ACL, each allocated by libacl.
  acl_free(text);
  acl_free(acl);
  return "\n" + out + "\n";
}

TEST(CreateDirectoryWithUsersAccess, GivesTheUsersGroupInheritedReadAndSearchOnly) {
  ScopedTestEnv env;
  if (!getgrnam("users")) GTEST_SKIP() << "no group users here";
  const std::string fresh = JoinPath(env.root(), "launcher/sub");
  CreateDirectoryWithUsersAccess(fresh);
  // Both the access ACL and the default ACL, which new entries inherit, must grant read and
  // search.
  for (acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
    const std::string text = AclText(fresh, type);
    EXPECT_NE(text.find("\ngroup:users:r-x\n"), std::string::npos) << text;
    // Neither ACL may give the group a write right.
    EXPECT_EQ(text.find("group:users:rw"), std::string::npos) << text;
  }
  // Folders made inside later inherit the entry.
  const std::string later = JoinPath(fresh, "later");
  ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
  EXPECT_NE(AclText(later, ACL_TYPE_ACCESS).find("\ngroup:users:r-x\n"), std::string::npos);

  // An existing folder keeps its files and its other entries; a write right
  // the group had there is taken away.
  const std::string existing = JoinPath(env.root(), "existing");
  WriteFile(JoinPath(existing, "keep.txt"), "kept");
  // An existing ACL giving users rwx and daemon r-x. The mask m::rwx lets both take full effect.
  acl_t acl = acl_from_text("u::rwx,g::r-x,o::r-x,u:daemon:r-x,g:users:rwx,m::rwx");
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(existing.c_str(), ACL_TYPE_ACCESS, acl), 0);
  acl_free(acl);
  CreateDirectoryWithUsersAccess(existing);
  CreateDirectoryWithUsersAccess(existing);  // twice: still one entry
  const std::string text = AclText(existing, ACL_TYPE_ACCESS);
  EXPECT_NE(text.find("\nuser:daemon:r-x\n"), std::string::npos) << text;
  // find and rfind meet only when exactly one users entry exists.
  EXPECT_EQ(text.find("group:users:"), text.rfind("group:users:")) << text;
  EXPECT_NE(text.find("\ngroup:users:r-x\n"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(JoinPath(existing, "keep.txt")), "kept");
}

TEST(CreateDirectoryWithUsersAccess, FailsWithCode8WhenTheFolderCannotBeMade) {
  ScopedTestEnv env;
  WriteFile(JoinPath(env.root(), "file"), "x");
  int code = 0;
  // A folder under a regular file cannot be made, which gives ENOTDIR.
  const std::string detail =
      DetailOf([&] { CreateDirectoryWithUsersAccess(JoinPath(env.root(), "file/sub")); }, &code);
  EXPECT_EQ(code, error::kCreateDir);
  // Unlike CreateLink's, this detail is the system text alone.
  EXPECT_EQ(detail, GetErrorText(ENOTDIR));
}

// ---------------------------------------------------------------------------
// Registry store

TEST(Registry, TwoProcessesWritingAtOnceKeepAllValues) {
  ScopedTestEnv env;
  // Both children write distinct value names, p0_* and p1_*, into the same key at the same time.
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvo Test";
  const int kValues = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int rc = 0;
      try {
        for (int i = 0; i < kValues; ++i)
          WriteRegistryString(key, "p" + std::to_string(c) + "_" + std::to_string(i),
                              std::to_string(i));
      } catch (...) {
        // Any exception in a child shows up as exit status 1.
        rc = 1;
      }
      _exit(rc);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All 80 values must be present: neither process's writes lost the other's.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(ReadRegistryString(key, "p" + std::to_string(c) + "_" + std::to_string(i)),
                std::to_string(i));
    }
  }
}

// The file store has no 32-bit view: the plain path, as on 32-bit Windows.
TEST(Registry, UninstallRootIsThePlainPathWithoutTheWow6432NodeKey) {
  ScopedTestEnv env;
  EXPECT_EQ(GetUninstallRoot(), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  EXPECT_EQ(
      GetProductUninstallKey(),
      std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductName);
}

TEST(Registry, DamagedStoreIsReportedNotReplaced) {
  ScopedTestEnv env;
  const std::string key = "Software\\Zelvo";
  // A first write makes the store file exist.
  WriteRegistryString(key, "v", "1");
  const std::string store = JoinPath(env.registry_root(), "store.json");
  // Then the file is overwritten with text that is not JSON.
  WriteFile(store, "{ not json");
  int code = 0;
  EXPECT_EQ(
      DetailOf([&] { WriteRegistryString(key, "w", "2"); }, &code).compare(0, 14, "RegCreateKey: "),
      0);
  EXPECT_EQ(code, error::kRegistry);
  // The damaged file is left as it was, not replaced by a fresh store.
  EXPECT_EQ(ReadFile(store), "{ not json");
}

// ---------------------------------------------------------------------------
// Folders from the environment

TEST(Folders, FollowTheXdgRules) {
  ScopedTestEnv env;
  // Local and roaming app data both map to the XDG data home.
  EXPECT_EQ(GetLocalAppDataDir(), env.data_home());
  EXPECT_EQ(GetRoamingAppDataDir(), env.data_home());
  EXPECT_EQ(GetLauncherDataDir(), env.data_home() + "/zelvo/launcher_en");
  EXPECT_EQ(GetLauncherUserDir(), env.data_home() + "/zelvo-launcher");
  EXPECT_EQ(GetDefaultLauncherDir(), env.data_home() + "/" + kProductName);
  EXPECT_EQ(GetTempDir(), env.tmp() + "/");
  EXPECT_EQ(GetDesktopDir(), env.desktop());

  // Without XDG_DATA_HOME the fallback is ~/.local/share.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(GetLocalAppDataDir(), env.home() + "/.local/share");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDir(), "/tmp/");
  // A TMPDIR that already ends in a slash gets no second one.
  env.Set("TMPDIR", env.tmp() + "/");
  EXPECT_EQ(GetTempDir(), env.tmp() + "/");

  // The desktop: the variable, else user-dirs.dirs, else ~/Desktop.
  unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(GetDesktopDir(), env.home() + "/Desktop");
  const std::string dirs = env.home() + "/.config/user-dirs.dirs";
  // Only the XDG_DESKTOP_DIR line counts: comments and other keys are skipped, and $HOME is
  // expanded.
  WriteFile(
      dirs,
      "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(GetDesktopDir(), env.home() + "/Schreibtisch");
  WriteFile(dirs, "XDG_DESKTOP_DIR=\"/srv/desk top\"\n");
  EXPECT_EQ(GetDesktopDir(), "/srv/desk top");
  // A value that is not absolute and not based on $HOME is ignored, and ~/Desktop is used.
  WriteFile(dirs, "XDG_DESKTOP_DIR=relative\n");
  EXPECT_EQ(GetDesktopDir(), env.home() + "/Desktop");
}

TEST(Folders, FreeSpaceAndTheDefaultGamesFolder) {
  ScopedTestEnv env;
  EXPECT_GT(GetFreeSpace(env.root()), 0u);
  // A folder that does not exist yet is measured at its nearest existing parent.
  EXPECT_GT(GetFreeSpace(JoinPath(env.root(), "not/yet/made")), 0u);

  const std::string games = GetDefaultGamesDir();
  const std::string suffix = std::string("/") + kGamesFolderName + "/" + kGameId;
  ASSERT_GT(games.size(), suffix.size());
  EXPECT_EQ(games.substr(games.size() - suffix.size()), suffix);
  // base is what comes before /<games folder>/<game id>. It must be writable by us, with "/"
  // standing in when base is empty.
  const std::string base = games.substr(0, games.size() - suffix.size());
  EXPECT_EQ(access((base.empty() ? "/" : base).c_str(), W_OK), 0) << games;
}

TEST(LocalMountPoints, KeepsLocalFileSystemsOnly) {
  const std::string table =
      "/dev/vda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/vdb1 /mnt/games\\040disk xfs rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "//nas/share /mnt/smb cifs rw 0 0\n"
      "user@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
      "/dev/sdc1 /media/usb fuseblk rw 0 0\n"
      "/dev/vda2 /boot/efi vfat rw 0 0\n"
      "/dev/vda1 /home ext4 rw 0 0\n"
      "/dev/vda1 /home ext4 rw 0 0\n"
      "overlay /var/lib/docker/x overlay rw 0 0\n"
      "broken line\n";
  // proc, tmpfs, the network file systems and the vfat /boot/efi are dropped. \040 becomes a
  // blank, the repeated /home appears once, and the malformed last line is skipped.
  const std::vector<std::string> expected = {"/", "/mnt/games disk", "/media/usb", "/home",
                                             "/var/lib/docker/x"};
  EXPECT_EQ(internal::LocalMountPoints(table), expected);
}

TEST(ProductName, ComesFromPrettyName) {
  struct Case {
    const char* text;
    const char* name;
  };
  // Double quotes, single quotes or none. Backslash escapes are undone, and without PRETTY_NAME
  // the result is "Linux".
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
      {"PRETTY_NAME=Bare\n", "Bare"},
      {"PRETTY_NAME=\"With \\\"escapes\\\" \\$x\"\n", "With \"escapes\" $x"},
      {"NAME=Nothing\n", "Linux"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(internal::PrettyNameFromOsRelease(c.text), c.name) << c.text;
  // On the real system only a non-empty name is checked.
  EXPECT_FALSE(GetWindowsProductName().empty());
}

TEST(ErrorText, IsTheErrnoAndStrerror) {
  // A blank, the errno in parentheses, then the system's text for it.
  EXPECT_EQ(GetErrorText(ENOENT), " (2) No such file or directory");
  errno = 0;
  // errno 0 gives an empty string.
  EXPECT_EQ(GetLastErrorText(), "");
  errno = EACCES;
  EXPECT_EQ(GetLastErrorText(), " (13) Permission denied");
}

// Whether the calling thread's C library turns "ж" (UTF-8) into one wide
// character.
bool ConvertsUtf8() {
  std::mbstate_t state{};
  wchar_t wide = 0;
  // mbrtowc returns 2 only when both bytes form one character.
  return std::mbrtowc(&wide, "\xD0\xB6", 2, &state) == 2 && wide == L'\x436';
}

TEST(ScopedUtf8TextLocale, ConvertsAsUtf8OnTheCallingThreadOnlyAndNests) {
  // The process runs in the C locale whatever LANG says (nothing set it).
  ASSERT_FALSE(ConvertsUtf8());
  {
    const ScopedUtf8TextLocale outer;
    EXPECT_TRUE(ConvertsUtf8());
    bool other_thread = true;
    // A thread started inside the scope still converts in the C locale, so the change is per
    // thread.
    std::thread([&] { other_thread = ConvertsUtf8(); }).join();
    EXPECT_FALSE(other_thread);
    {
      const ScopedUtf8TextLocale inner;
      EXPECT_TRUE(ConvertsUtf8());
    }
    // Leaving the inner scope keeps the outer scope's setting.
    EXPECT_TRUE(ConvertsUtf8());
  }
  // After the outer scope the thread is back in the C locale.
  EXPECT_FALSE(ConvertsUtf8());
}

}  // namespace
}  // namespace lzelvo_setup
