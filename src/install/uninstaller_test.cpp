// The uninstaller against the POSIX backends: a full removal after an
// install, the failure table, the refused locations and a running launcher.
#include "install/uninstaller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "install/install_test_util.h"
#include "install/installer.h"
#include "install/launcher.h"
#include "platform/registry.h"
#include "support/capabilities.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using install_test::BreadcrumbCount;
using install_test::BreadcrumbsSince;
using install_test::Contains;
using install_test::MakeDistribution;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

// An installed launcher with its per-user folder, data folder and link.
struct Installed {
  // The folder lies two levels under env.root(). env.root() itself is refused by name
  // (InstallLocationChecks), while a folder below env.root()/apps passes every check by name.
  explicit Installed(const ScopedTestEnv& env)
      : folder(env.root() + "/apps/Zelvo Vizo Zezori EN"),
        user_dir(GetLauncherUserDir()),
        data_dir(GetLauncherDataDir()) {
    // Installs a real distribution into `folder`. The tests below rely on the product entry it
    // leaves: they read its "Version" as "1.0", and Uninstall finds this folder through it.
    Installer::Install(MakeDistribution(env, "dist", "1.0"), "1.0", folder, true, nullptr);
    // The per-user and data folders get contents, so each RemoveDirectoryTree has a whole tree to
    // delete. Later, data_dir + "/settings.json" shows whether the data folder was reached.
    WriteFile(user_dir + "/cache/a.bin", "cache");
    WriteFile(data_dir + "/GameList.json", "[]");
    WriteLauncherSettings();
  }
  // Declared in the order the constructor's initializer list fills them. The paths are kept so
  // they can still be checked after Uninstall has deleted the folders.
  std::string folder, user_dir, data_dir;
};

// Covers the full run: every removal step, the progress mapping and the breadcrumbs, plus files
// beside and behind links that must survive.
TEST(UninstallerTest, RemovesEverythingOfOursAndNothingElse) {
  ScopedTestEnv env;
  Installed installed(env);
  // This file sits beside the installation folder, not in it. It survives only if the removal
  // stops at that folder and never takes env.root()/apps.
  WriteFile(env.root() + "/apps/sentinel.txt", "not ours");
  WriteFile(env.root() + "/elsewhere/keep.txt", "linked to, not ours");
  // Links into env.root()/elsewhere are placed inside two removed folders. keep.txt survives only
  // if RemoveDirectoryTree deletes each link as a link and never descends into its target.
  fs::create_directory_symlink(env.root() + "/elsewhere", installed.folder + "/data/link_out");
  fs::create_directory_symlink(env.root() + "/elsewhere", installed.data_dir + "/link_out");
  const std::string link = LauncherLinkPath();
  ASSERT_TRUE(fs::exists(link));

  std::vector<float> seen;
  // Breadcrumbs written by the install are left out, because BreadcrumbsSince looks only at lines
  // after this count.
  size_t crumbs = BreadcrumbCount();
  // Uninstall's step callback maps each tree's 0..100 to done * 25 + p / 4. That gives 0..25 for
  // the installation folder, 25..50 for the per-user folder and 50..75 for the data folder, then a
  // final progress(100).
  Uninstaller::Uninstall([&](float p) { seen.push_back(p); });

  EXPECT_FALSE(fs::exists(installed.folder));
  EXPECT_FALSE(fs::exists(installed.user_dir));
  EXPECT_FALSE(fs::exists(installed.data_dir));
  EXPECT_FALSE(fs::exists(link));
  // The entry was deleted in step 6, so opening it to read any value throws.
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
  // The store was empty before the install: every key above the entry was
  // made by it and goes with it; so does the emptied publisher folder.
  EXPECT_FALSE(RegistryKeyExists("Software"));
  EXPECT_FALSE(fs::exists(fs::path(installed.data_dir).parent_path()));
  EXPECT_EQ(ReadFile(env.root() + "/apps/sentinel.txt"), "not ours");
  EXPECT_EQ(ReadFile(env.root() + "/elsewhere/keep.txt"), "linked to, not ours");

  ASSERT_FALSE(seen.empty());
  // The values stay sorted because `done` only grows and each range starts where the one before
  // ended. 25, 50 and 75 appear when each tree reports its own 100; for example, the per-user
  // folder's 100 gives 1 * 25 + 100 / 4 = 50.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (float step : {25.0f, 50.0f, 75.0f}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << step;
  }
  // This value comes from progress(100.0f) at the end of Uninstall, not from a step.
  EXPECT_FLOAT_EQ(seen.back(), 100.0f);

  auto lines = BreadcrumbsSince(crumbs);
  // breadcrumb_writer("Uninstaller") puts the bracketed category before each line. The folder is
  // logged as read from the entry, which here is the same text as installed.folder.
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + installed.folder));
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + installed.user_dir));
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + link));
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + GetProductUninstallKey()));
}

// The link is gone before the run, so FileExists(link) is false and step 5 writes no breadcrumb.
// An empty callback leaves `step` empty, so no progress is reported at all.
TEST(UninstallerTest, DeletedLinkIsSkippedQuietlyAndEmptyProgressWorks) {
  ScopedTestEnv env;
  Installed installed(env);
  const std::string link = LauncherLinkPath();
  fs::remove(link);
  size_t crumbs = BreadcrumbCount();

  Uninstaller::Uninstall(nullptr);

  EXPECT_FALSE(fs::exists(installed.folder));
  EXPECT_FALSE(fs::exists(installed.data_dir));
  auto lines = BreadcrumbsSince(crumbs);
  // The missing line shows the link was skipped quietly; the entry's line proves the run still
  // reached step 6.
  EXPECT_FALSE(Contains(lines, "[Uninstaller] Remove: " + link));
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + GetProductUninstallKey()));
}

// Without the entry, ReadRegistryString fails before ResolveInstallLocation runs, so no folder,
// link or key is touched.
TEST(UninstallerTest, MissingProductEntryFailsWithCode10AndRemovesNothing) {
  ScopedTestEnv env;
  Installed installed(env);
  DeleteMachineKey(GetProductUninstallKey());
  try {
    Uninstaller::Uninstall(nullptr);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRegistry);
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("RegOpenKeyEx: ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(fs::exists(installed.folder + "/launcherzelvo.exe"));
  EXPECT_TRUE(fs::exists(installed.user_dir + "/cache/a.bin"));
  EXPECT_TRUE(fs::exists(installed.data_dir + "/settings.json"));
  EXPECT_TRUE(fs::exists(LauncherLinkPath()));
}

// Runs Uninstall in a child process without capabilities, so that root meets
// the permission bits there like any user, and gives back its error as
// "code|detail", or "" when it succeeded.
std::string UninstallMeetingPermissionBits() {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  // The capabilities are dropped in a forked child, so the loss ends with the child and the rest
  // of the test keeps them.
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // This stays the answer when dropping fails. The caller's comparison then fails with a
    // readable reason, rather than the child running Uninstall with root's powers.
    std::string answer = "-2|the capabilities could not be dropped";
    if (test_support::DropEffectiveCapabilities()) {
      answer.clear();
      try {
        Uninstaller::Uninstall(nullptr);
      } catch (const error::exception& e) {
        answer = std::to_string(e.code) + "|" + e.what();
      }
    }
    // An empty answer writes nothing, so the parent reads end-of-file at once and returns "".
    ssize_t ignored = write(report[1], answer.data(), answer.size());
    (void)ignored;
    // _exit ends the child without returning into the test body, unwinding or running exit
    // handlers, so the test's objects are torn down only in the parent.
    _exit(0);
  }
  // The parent must close its write end, or the read loop below would never see end-of-file after
  // the child exits.
  close(report[1]);
  std::string answer;
  char buffer[4096];
  // Reads until end-of-file (0) or an error (-1), since the answer may arrive in several pieces.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  // Reaps the child so no zombie is left behind.
  waitpid(pid, nullptr, 0);
  return answer;
}

// Removing a file needs write permission on its folder, and 0555 on `locked` blocks that. Step 4
// therefore fails on stuck.txt after step 3 has already removed the installation folder, and steps
// 5 to 7 never run.
TEST(UninstallerTest, UndeletableFileFailsWithCode12AfterWhatCameBefore) {
  ScopedTestEnv env;
  Installed installed(env);
  // A file in a folder nobody may write to cannot be deleted.
  const std::string locked = installed.user_dir + "/locked";
  WriteFile(locked + "/stuck.txt", "x");
  // Root with its capabilities passes permission bits, which is why the run goes through
  // UninstallMeetingPermissionBits.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  EXPECT_EQ(UninstallMeetingPermissionBits(),
            std::to_string(error::kRemoveFile) + "|" + locked + "/stuck.txt: permission denied");
  // Write access is given back before the checks, so the tree can still be deleted afterwards.
  chmod(locked.c_str(), 0755);
  // The installation folder went first; the rest stays.
  EXPECT_FALSE(fs::exists(installed.folder));
  EXPECT_TRUE(fs::exists(locked + "/stuck.txt"));
  EXPECT_TRUE(fs::exists(LauncherLinkPath()));
  // The entry survives because its deletion, step 6, comes after the failing step.
  EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "1.0");
  EXPECT_TRUE(fs::exists(installed.data_dir + "/settings.json"));
}

TEST(UninstallerTest, RefusedLocationRemovesNothing) {
  ScopedTestEnv env;
  Installed installed(env);
  WriteFile(env.home() + "/Documents/letter.txt", "mine");
  // Normalize drops the trailing separator, so the location equals the home folder and
  // IsSameOrAbove refuses it. The message keeps the text as written, slash included.
  WriteRegistryString(GetProductUninstallKey(), "InstallLocation", env.home() + "/");
  try {
    Uninstaller::Uninstall(nullptr);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRemoveFile);
    EXPECT_EQ(std::string(e.what()), env.home() + "/: refusing to remove this folder");
  }
  // The refusal comes from ResolveInstallLocation, before the first removal, so everything of the
  // launcher and the user stays.
  EXPECT_EQ(ReadFile(env.home() + "/Documents/letter.txt"), "mine");
  EXPECT_TRUE(fs::exists(installed.folder + "/launcherzelvo.exe"));
  EXPECT_TRUE(fs::exists(installed.user_dir + "/cache/a.bin"));
  EXPECT_TRUE(fs::exists(LauncherLinkPath()));
  EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "1.0");
}

TEST(UninstallerTest, InstallLocationChecks) {
  ScopedTestEnv env;
  const std::string home = env.home();
  // Checked by name only. "" and the two relative texts are not absolute, and "/" and "//" have no
  // parts. "/etc/ssl", "/usr/share/doc" and "/proc/1" lie inside system trees. "/opt/../etc"
  // normalizes to etc, "/usr/./lib" to usr/lib, and home + "/x/.." to home.
  const std::vector<std::string> refused = {"",
                                            "relative/launcher",
                                            "launcher",
                                            "/",
                                            "//",
                                            "/usr",
                                            "/usr/",
                                            "/etc",
                                            "/etc/ssl",
                                            "/bin",
                                            "/home",
                                            "/var",
                                            "/tmp",
                                            "/opt",
                                            "/usr/share/doc",
                                            "/usr/local",
                                            "/proc/1",
                                            "/opt/../etc",
                                            "/usr/./lib",
                                            home,
                                            home + "/",
                                            home + "/Desktop",
                                            home + "/.local",
                                            home + "/.local/share",
                                            home + "/x/..",
                                            env.root(),
                                            env.tmp(),
                                            env.root() + "/home/../home"};
  for (const std::string& location : refused) {
    EXPECT_THROW(internal::CheckInstallLocation(location), error::exception) << location;
  }
  // opt, usr/local, srv and var are refused only as themselves, so folders below them pass. Below
  // the home folder, only the personal folders and the folders above them are refused.
  const std::vector<std::string> accepted = {"/opt/zelvo",
                                             "/usr/local/games/zelvo",
                                             "/srv/launcher",
                                             home + "/Apps/Zelvo Vizo Zezori EN",
                                             home + "/.local/share/Zelvo Vizo Zezori EN",
                                             env.root() + "/apps/x",
                                             "/var/games/zelvo"};
  for (const std::string& location : accepted) {
    EXPECT_NO_THROW(internal::CheckInstallLocation(location)) << location;
  }
}

// Locations whose text passes the checks but which reach a personal folder,
// or which are no plain folder, once links are followed.
TEST(UninstallerTest, LocationIsJudgedAfterResolvingLinks) {
  ScopedTestEnv env;
  Installed installed(env);
  const std::string home = env.home();
  WriteFile(home + "/Documents/letter.txt", "mine");
  const std::string dir = env.root() + "/apps";
  fs::create_directories(dir + "/x");
  fs::create_directory_symlink(home + "/Documents", dir + "/x/lnk");
  fs::create_directory_symlink("/", dir + "/rootlink");
  fs::create_directory_symlink(home, dir + "/homelink");
  fs::create_symlink(dir + "/nothing", dir + "/dangling");
  fs::create_directory_symlink(dir + "/loop_b", dir + "/loop_a");
  fs::create_directory_symlink(dir + "/loop_a", dir + "/loop_b");
  WriteFile(dir + "/plain_file", "not a folder");
  // A named pipe exists but is no folder, so CheckIdentity refuses it as "not a folder", just as
  // it does plain_file.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

  // Each text normalizes to something below dir and passes the first check by name. ResolvePath
  // then gives the home folder for x/lnk/.., rootlink + home and homelink, and system paths for
  // rootlink/usr and rootlink/usr/bin. dangling and loop_a cannot be resolved, and plain_file and
  // fifo resolve to things that are not folders.
  const std::vector<std::string> refused = {dir + "/x/lnk/..",
                                            dir + "/x/lnk/../",
                                            dir + "/x/./lnk//..",
                                            dir + "/rootlink" + home,
                                            dir + "/rootlink" + home + "/Documents/..",
                                            dir + "/homelink",
                                            dir + "/rootlink/usr",
                                            dir + "/rootlink/usr/bin",
                                            dir + "/dangling",
                                            dir + "/loop_a",
                                            dir + "/plain_file",
                                            dir + "/fifo"};
  for (const std::string& location : refused) {
    SCOPED_TRACE(location);
    // The entry is rewritten on each pass. Every refusal happens before any removal, so one
    // installation serves all the locations.
    WriteRegistryString(GetProductUninstallKey(), "InstallLocation", location);
    try {
      Uninstaller::Uninstall(nullptr);
      ADD_FAILURE() << "no error";
    } catch (const error::exception& e) {
      EXPECT_EQ(e.code, error::kRemoveFile);
      // Whatever the breadcrumb says, the error carries only the location text.
      EXPECT_EQ(std::string(e.what()), location + ": refusing to remove this folder");
    }
    EXPECT_EQ(ReadFile(home + "/Documents/letter.txt"), "mine");
    EXPECT_TRUE(fs::exists(installed.folder + "/launcherzelvo.exe"));
    EXPECT_TRUE(fs::exists(LauncherLinkPath()));
  }
}

// A bind mount gives a folder a second name that no link resolution reveals:
// the checks by identity refuse the home folder and the desktop under such a
// name, and a mount point as the location.
TEST(UninstallerTest, SecondNameOfAProtectedFolderIsRefused) {
  // Bind mounts and mount namespaces need root privileges.
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  ScopedTestEnv env;
  fs::create_directories(env.desktop());
  const std::string bind = env.root() + "/apps/bind";
  const std::string plain = env.root() + "/apps/plain";
  const std::string mount_point = env.root() + "/apps/mount_point";
  for (const std::string& folder : {bind, plain + "/launcher", mount_point})
    fs::create_directories(folder);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string answers;
    // The child gets a new mount namespace with "/" made recursively private, so the bind mounts
    // stay in the child and vanish with it.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(env.home().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(plain.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      answers = "no mounts";
    } else {
      // Expected: bind has the home folder's identity, bind/Desktop has the desktop's, and
      // mount_point is a mount point. Only mount_point/launcher, a plain folder in the mounted
      // tree, passes.
      for (const std::string& location :
           {bind, bind + "/Desktop", mount_point, mount_point + "/launcher"}) {
        try {
          internal::ResolveInstallLocation(location);
          answers += "accepted ";
        } catch (const error::exception&) {
          answers += "refused ";
        }
      }
    }
    ssize_t ignored = write(report[1], answers.data(), answers.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  char buffer[256];
  const ssize_t n = read(report[0], buffer, sizeof buffer);
  close(report[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_GT(n, 0);
  const std::string answers(buffer, static_cast<size_t>(n));
  if (answers == "no mounts") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(answers, "refused refused refused accepted ");
}

TEST(UninstallerTest, LinkedLocationIsRemovedThroughItsTarget) {
  ScopedTestEnv env;
  Installed installed(env);
  const std::string alias = env.root() + "/alias";
  fs::create_directory_symlink(env.root() + "/apps", alias);
  // By text this normalizes to alias/Zelvo Vizo Zezori EN, which passes, and ResolvePath follows
  // alias to the installed folder. The last name is "..", so RemovalPath returns the resolved
  // folder itself. That differs from the text, so a "Resolved:" breadcrumb is added.
  const std::string location = alias + "/./Zelvo Vizo Zezori EN//data/..";
  WriteRegistryString(GetProductUninstallKey(), "InstallLocation", location);
  size_t crumbs = BreadcrumbCount();

  Uninstaller::Uninstall(nullptr);

  EXPECT_FALSE(fs::exists(installed.folder));
  // Only the folder goes; env.root()/apps, reached through alias, stays.
  EXPECT_TRUE(fs::is_directory(env.root() + "/apps"));
  EXPECT_FALSE(fs::exists(LauncherLinkPath()));
  auto lines = BreadcrumbsSince(crumbs);
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Remove: " + location));
  EXPECT_TRUE(Contains(lines, "[Uninstaller] Resolved: " + installed.folder));
}

// The installation folder replaced by a link to another folder after the
// install: the link goes, the other folder keeps everything.
TEST(UninstallerTest, LocationThatIsALinkIsRemovedAsTheLink) {
  ScopedTestEnv env;
  Installed installed(env);
  const std::string other = env.root() + "/other";
  WriteFile(other + "/keep.txt", "not ours");
  WriteFile(other + "/data/payload.bin", "not ours either");
  // The real folder goes first so a link can take its name.
  fs::remove_all(installed.folder);
  // RemovalPath trims the trailing "/" before taking the last name. Both forms therefore remove
  // the link at installed.folder and leave its target, `other`, alone.
  for (const std::string& location : {installed.folder, installed.folder + "/"}) {
    SCOPED_TRACE(location);
    fs::create_directory_symlink(other, installed.folder);
    WriteRegistryString(GetProductUninstallKey(), "InstallLocation", location);
    std::vector<float> seen;
    Uninstaller::Uninstall([&](float p) { seen.push_back(p); });

    // symlink_status does not follow the link, so this checks that the link itself is gone, not
    // merely its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installed.folder)));
    EXPECT_EQ(ReadFile(other + "/keep.txt"), "not ours");
    EXPECT_EQ(ReadFile(other + "/data/payload.bin"), "not ours either");
    EXPECT_FALSE(fs::exists(installed.user_dir));
    EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
    ASSERT_FALSE(seen.empty());
    EXPECT_FLOAT_EQ(seen.back(), 100.0f);
    // Installed again for the second form of the location.
    Installer::Install(MakeDistribution(env, "dist", "1.0"), "1.0", installed.folder, true,
                       nullptr);
    // The reinstall made a real folder. It goes so the next pass can put the link there again.
    fs::remove_all(installed.folder);
  }
}

TEST(UninstallerTest, LocationAlreadyGoneStillRemovesTheRest) {
  ScopedTestEnv env;
  Installed installed(env);
  // ResolvePath gives "" when nothing of that name exists. Step 3 then only reports 100, and the
  // later steps still run.
  fs::remove_all(installed.folder);
  Uninstaller::Uninstall(nullptr);
  EXPECT_FALSE(fs::exists(installed.user_dir));
  EXPECT_FALSE(fs::exists(installed.data_dir));
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
}

// A named pipe inside the folder is removed as a name; a folder that cannot
// be removed fails the run with its path and keeps the entry.
TEST(UninstallerTest, SpecialFilesGoAndAFolderThatStaysIsAnError) {
  {
    ScopedTestEnv env;
    Installed installed(env);
    ASSERT_EQ(mkfifo((installed.folder + "/data/pipe").c_str(), 0600), 0);
    Uninstaller::Uninstall(nullptr);
    EXPECT_FALSE(fs::exists(installed.folder));
    EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
  }
  {
    ScopedTestEnv env;
    Installed installed(env);
    // An empty folder in a folder nobody may write to cannot be removed.
    const std::string locked = installed.folder + "/data/locked";
    // `stays` is empty, but removing it needs write access on `locked`, which is set to 0555
    // below.
    fs::create_directories(locked + "/stays");
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // Step 3 fails here, so the link (step 5) and the entry (step 6) both stay.
    EXPECT_EQ(UninstallMeetingPermissionBits(),
              std::to_string(error::kRemoveFile) + "|" + locked + "/stays: permission denied");
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(ReadRegistryString(GetProductUninstallKey(), "Version"), "1.0");
    EXPECT_TRUE(fs::exists(LauncherLinkPath()));
  }
}

TEST(UninstallerTest, RunningLauncherIsStoppedFirst) {
  ScopedTestEnv env;
  Installed installed(env);
  // A copy of /bin/sleep under the launcher's file name, so killing by that name finds it.
  const std::string exe = env.root() + "/bin/launcherzelvo.exe";
  fs::create_directories(env.root() + "/bin");
  fs::copy_file("/bin/sleep", exe);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Sleeping 30 seconds keeps the process alive well past the run, so only a kill ends it
    // sooner.
    execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the process runs under its own name.
  // Between fork and exec the link may be unreadable for a moment.
  std::error_code unreadable;
  // Waits at most 200 × 10 ms = 2 s. The error_code overload returns an empty path instead of
  // throwing while the link cannot be read.
  for (int i = 0;
       i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable) != exe;
       ++i) {
    usleep(10000);
  }
  Uninstaller::Uninstall(nullptr);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The process ended by SIGKILL, so Uninstall stopped it rather than waiting out the 30 s.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_FALSE(fs::exists(installed.folder));
}

}  // namespace
}  // namespace lzelvo_setup
