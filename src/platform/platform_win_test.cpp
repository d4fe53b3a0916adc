// What only the Windows backend shows: system message texts, the drive-letter
// walk, the registry's raw forms and views, processes ended with exit code 9,
// shell links, the module file name, folder rights and library loading.

#include <windows.h>
// Before the other system headers, which need its definitions.

#include <aclapi.h>
#include <tlhelp32.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/string_util.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/library_loading.h"
#include "platform/process.h"
#include "platform/proxy.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/win_internal.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

using test_support::ScopedTestEnv;

// Environment variable through which a child copy of this program learns
// where to write what it found.
const char kChildOutput[] = "LZ_PLATFORM_CHILD_OUTPUT";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to 60 seconds for `done`.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A copy of this test program named `name` inside `folder`.
std::string CopyOfThisProgram(const std::string& folder, const std::string& name) {
  EXPECT_TRUE(CreateDirectories(folder));
  const std::string copy = JoinPath(folder, name);
  EXPECT_TRUE(CopyFileW(Utf8ToWide(GetApplicationPath()).c_str(), Utf8ToWide(copy).c_str(), FALSE));
  return copy;
}

// Starts `program` running one of the helper tests below.
void StartHelper(const std::string& program, const std::string& helper) {
  const auto slash = program.find_last_of('\\');
  StartProcess(program.substr(0, slash),
               QuoteCommandLineArgument(program) +
                   " --gtest_also_run_disabled_tests --gtest_filter=ChildHelper.DISABLED_" +
                   helper);
}

std::vector<DWORD> ProcessIds(const std::wstring& name) {
  std::vector<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (name == entry.szExeFile) ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

// The helpers run only in child processes started by the tests.
TEST(ChildHelper, DISABLED_SleepsUntilKilled) { Sleep(120000); }

TEST(ChildHelper, DISABLED_WritesItsFileName) {
  const char* out = std::getenv(kChildOutput);
  ASSERT_NE(out, nullptr);
  const std::string name = GetApplicationFileName();
  std::ofstream(std::string(out) + ".tmp", std::ios::binary) << name;
  MoveFileW(Utf8ToWide(std::string(out) + ".tmp").c_str(), Utf8ToWide(out).c_str());
}

void ReportDumpPath(const char* path) {
  std::ofstream(std::getenv(kChildOutput), std::ios::binary) << path << "|";
}

// Installs the dump handler with the dump folder of LZ_PLATFORM_CHILD_DUMPS
// and faults; Wine's crash debugger stays away (SEM_NOGPFAULTERRORBOX).
TEST(ChildHelper, DISABLED_CrashesWithAccessViolation) {
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  InstallCrashDumpHandler(std::getenv("LZ_PLATFORM_CHILD_DUMPS"), ReportDumpPath);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Asks for the lock "lztest_single" and writes "1" (got it) or "0" into
// LZ_PLATFORM_CHILD_OUTPUT + "." + its process id, then keeps it until killed.
TEST(ChildHelper, DISABLED_TakesTheLock) {
  const char* out = std::getenv(kChildOutput);
  ASSERT_NE(out, nullptr);
  const bool got = TakeSingleInstanceLock("lztest_single");
  const std::string file = std::string(out) + "." + std::to_string(GetCurrentProcessId());
  std::ofstream(file + ".tmp", std::ios::binary) << (got ? "1" : "0");
  MoveFileW(Utf8ToWide(file + ".tmp").c_str(), Utf8ToWide(file).c_str());
  Sleep(120000);
}

TEST(ChildHelper, DISABLED_Aborts) {
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  InstallCrashDumpHandler(std::getenv("LZ_PLATFORM_CHILD_DUMPS"), ReportDumpPath);
  std::abort();
}

TEST(ErrorTextWin, SystemMessageWithoutLineBreak) {
  const std::string text = GetErrorText(ERROR_ACCESS_DENIED);
  ASSERT_EQ(text.rfind(" (5) ", 0), 0u) << text;
  const std::string message = text.substr(5);
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message.find("ccess"), std::string::npos) << message;
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), '\r');
  // A code the system has no message for keeps only its number.
  EXPECT_EQ(GetErrorText(0x2FFFFFFFu), " (805306367) ");

  SetLastError(0);
  EXPECT_EQ(GetLastErrorText(), "");
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastErrorText(), GetErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(DefaultGamesDirWin, DriveWalkStopsBeforeZ) {
  struct Case {
    std::uint32_t mask;
    std::vector<std::string> drives;
  };
  const Case cases[] = {
      {0, {}},
      {1u << 25, {}},  // Z: alone is never examined
      {(1u << 2) | (1u << 3) | (1u << 25), {"C:", "D:"}},
      {0x3FFFFFFu, {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:",
                    "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::DriveCandidates(c.mask), c.drives) << c.mask;
  EXPECT_EQ(internal::GamesDirOnDrive("D:"), "D:\\GamesZelvo\\Amber_VALE_EN");
  EXPECT_EQ(internal::GamesDirOnDrive(""), "C:\\GamesZelvo\\Amber_VALE_EN");

  // Wine maps Z: to the host's root; it must not be proposed.
  const std::string games = GetDefaultGamesDir();
  EXPECT_NE(games.rfind("Z:", 0), 0u) << games;
  EXPECT_EQ(games.substr(1), ":\\GamesZelvo\\Amber_VALE_EN");
}

TEST(FreeSpaceWin, DriveLetterWithoutBackslash) {
  EXPECT_GT(GetFreeSpace("C:\\some\\folder"), 0u);
  EXPECT_EQ(GetFreeSpace("\\\\server\\share\\folder"), 0u);
  try {
    GetFreeSpace("Q:\\");  // no such drive
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kGetDiskSpace);
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST(RegistryWin, UninstallRootFollowsTheWow6432NodeKey) {
  const wchar_t kWowRoot[] = L"Software\\Wow6432Node";
  HKEY existing = nullptr;
  const bool had_wow =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWowRoot, 0, KEY_READ, &existing) == ERROR_SUCCESS;
  if (had_wow) RegCloseKey(existing);
  const std::string wow = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const std::string plain = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, Utf8ToWide(wow).c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(GetUninstallRoot(), wow);
  EXPECT_EQ(GetProductUninstallKey(), wow + "\\Zelvo Vizo Zezori EN");
  if (!had_wow) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kWowRoot);
    EXPECT_EQ(GetUninstallRoot(), plain);
  }
}

TEST(RegistryWin, RawFormsOfStringsAndFlags) {
  const std::string key = "Software\\LzelvoPlatformTest";
  const std::wstring wide_key = L"Software\\LzelvoPlatformTest";
  WriteRegistryString(key, "three", "abc");
  WriteRegistryValue(key, kRegistryString, "flag", "xy", 2);  // any old value and type
  WriteRegistryFlag(key, "flag");

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          &opened),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(opened, L"three", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 8u);  // three UTF-16 characters and the NUL
  DWORD flag = 0;
  size = sizeof flag;
  ASSERT_EQ(
      RegQueryValueExW(opened, L"flag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(flag, 1u);

  // Stored without its NUL by someone else, the text reads the same.
  const wchar_t bare[] = {L'x', L'y', L'z'};
  ASSERT_EQ(
      RegSetValueExW(opened, L"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadRegistryString(key, "bare"), "xyz");
  // Longer than the read buffer: refused, not cut.
  const std::vector<BYTE> big(5000, 'a');
  ASSERT_EQ(
      RegSetValueExW(opened, L"big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
      ERROR_SUCCESS);
  RegCloseKey(opened);
  try {
    ReadRegistryValue(key, "big");
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRegistry);
    EXPECT_EQ(std::string(e.what()).rfind("RegQueryValueEx:  (234) ", 0), 0u) << e.what();
  }
  try {
    ReadRegistryValue("Software\\LzelvoMissingKey", "x");
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("RegOpenKeyEx:  (2) ", 0), 0u) << e.what();
  }
  DeleteMachineKey(key);
  try {
    DeleteMachineKey(key);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("RegDeleteKey:  (2) ", 0), 0u) << e.what();
  }
}

TEST(ProcessWin, KillEndsEveryProcessOfTheNameWithExitCode9) {
  ScopedTestEnv env;
  const std::string name = "lzkill_child.exe";
  const std::string program = CopyOfThisProgram(JoinPath(env.tmp(), "kill"), name);
  StartHelper(program, "SleepsUntilKilled");
  StartHelper(program, "SleepsUntilKilled");
  ASSERT_TRUE(WaitFor([&] { return ProcessIds(L"lzkill_child.exe").size() == 2; }));

  std::vector<HANDLE> handles;
  for (DWORD pid : ProcessIds(L"lzkill_child.exe")) {
    const HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
  }
  EXPECT_TRUE(IsProcessRunning(name));
  EXPECT_FALSE(IsProcessRunning("LZKILL_CHILD.EXE"));  // letter case counts
  KillProcess("LZKILL_CHILD.EXE");
  for (HANDLE h : handles) EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  const auto start = std::chrono::steady_clock::now();
  KillProcess(name);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(190));  // 100 ms after each
  for (HANDLE h : handles) {
    EXPECT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(h);
  }
  EXPECT_FALSE(IsProcessRunning(name));
}

// Two setups started together: exactly one holds the lock; once both are
// gone it is free again.
TEST(ProcessWin, SingleInstanceLockIsHeldByExactlyOneProcess) {
  ScopedTestEnv env;
  const std::string name = "lzlock_child.exe";
  const std::string program = CopyOfThisProgram(JoinPath(env.tmp(), "lock"), name);
  const std::string out = JoinPath(env.tmp(), "answer");
  env.Set(kChildOutput, out);
  StartHelper(program, "TakesTheLock");
  StartHelper(program, "TakesTheLock");
  std::vector<std::string> answers;
  ASSERT_TRUE(WaitFor([&] {
    answers.clear();
    for (DWORD pid : ProcessIds(L"lzlock_child.exe")) {
      const std::string answer = ReadText(out + "." + std::to_string(pid));
      if (!answer.empty()) answers.push_back(answer);
    }
    return answers.size() == 2;
  }));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "1"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "0"), 1);
  EXPECT_FALSE(TakeSingleInstanceLock("lztest_single"));  // still held by the child
  KillProcess(name);
  EXPECT_TRUE(WaitFor([] { return TakeSingleInstanceLock("lztest_single"); }));
  EXPECT_TRUE(TakeSingleInstanceLock("lztest_single"));  // ours now, asked again
}

TEST(ProcessWin, OwnProcessIsNeverFoundNorKilled) {
  const std::string self = GetApplicationFileName();
  EXPECT_FALSE(IsProcessRunning(self));
  KillProcess(self);  // would end this test program
  EXPECT_EQ(ProcessExecutableName(static_cast<int>(GetCurrentProcessId())), self);
}

TEST(ProcessWin, StartInMissingFolderFailsWithTheSystemText) {
  ScopedTestEnv env;
  try {
    StartProcess(JoinPath(env.tmp(), "missing"), "cmd.exe /c exit 0");
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kCreateProcess);
    EXPECT_EQ(std::string(e.what()).rfind(" (267) ", 0), 0u) << e.what();  // ERROR_DIRECTORY
  }
}

TEST(SystemWin, ApplicationFileNameOfACopyNamedUninstall) {
  ScopedTestEnv env;
  EXPECT_EQ(GetApplicationFileName(), "platform_tests.exe");
  const std::string path = GetApplicationPath();
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;

  const std::string program = CopyOfThisProgram(JoinPath(env.tmp(), "x"), "uninstall.exe");
  const std::string out = JoinPath(env.tmp(), "child_output.txt");
  env.Set(kChildOutput, out);
  StartHelper(program, "WritesItsFileName");
  ASSERT_TRUE(WaitFor([&] { return FileExists(out); }));
  EXPECT_EQ(ReadText(out), "uninstall.exe");
}

TEST(SystemWin, CreateLinkTwiceLeavesOneShortcut) {
  ScopedTestEnv env;
  const std::string desktop = GetDesktopDir();
  ASSERT_TRUE(CreateDirectories(desktop));
  const std::string folder = JoinPath(env.tmp(), "Launcher Folder");
  ASSERT_TRUE(CreateDirectories(folder));
  CreateLink(folder, "Lzelvo Test Link");
  CreateLink(folder, "Lzelvo Test Link");

  int links = 0;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(Utf8ToWide(JoinPath(desktop, "Lzelvo Test Link*")).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    ++links;
    EXPECT_EQ(WideToUtf8(found.cFileName), "Lzelvo Test Link.lnk");
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(links, 1);
  DeleteFileW(Utf8ToWide(JoinPath(desktop, "Lzelvo Test Link.lnk")).c_str());
}

// Whether a DACL granting `sid` read access, set on a new folder, reads back.
bool FileSystemKeepsAccessLists(const std::string& folder, PSID sid) {
  if (!CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr)) return false;
  BYTE buffer[256];
  PACL acl = reinterpret_cast<PACL>(buffer);
  if (!InitializeAcl(acl, sizeof buffer, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, sid))
    return false;
  std::wstring name = Utf8ToWide(folder);
  if (SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            acl, nullptr) != ERROR_SUCCESS)
    return false;
  PACL read = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &read, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool kept = false;
  for (DWORD i = 0; read != nullptr && i < read->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(read, i, &ace) &&
        static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(sid, &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart))
      kept = true;
  }
  LocalFree(descriptor);
  return kept;
}

TEST(SystemWin, UsersGroupGetsInheritedFullControl) {
  ScopedTestEnv env;
  const std::string folder = JoinPath(JoinPath(env.tmp(), "rights"), "Launcher");
  CreateDirectoryWithUsersAccess(folder);
  test_support::WriteFile(JoinPath(folder, "kept.txt"), "x");
  CreateDirectoryWithUsersAccess(folder);  // again: entries and files stay
  EXPECT_TRUE(FileExists(JoinPath(folder, "kept.txt")));

  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetNamedSecurityInfoW(Utf8ToWide(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &acl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(acl, nullptr);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
                                       0, 0, 0, 0, 0, 0, &users));
  int matching = 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!EqualSid(users, const_cast<DWORD*>(&allowed->SidStart))) continue;
    ++matching;
    EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_EQ(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  }
  if (matching == 0 && !FileSystemKeepsAccessLists(JoinPath(env.tmp(), "probe"), users)) {
    // Wine keeps access lists only where the host file system has extended
    // attributes; nothing more can be checked there.
    FreeSid(users);
    LocalFree(descriptor);
    GTEST_SKIP() << "the file system keeps no access lists";
  }
  EXPECT_EQ(matching, 1);  // set, not added twice
  FreeSid(users);
  LocalFree(descriptor);
}

TEST(FoldersWin, ResolvePathGivesTheFinalPath) {
  ScopedTestEnv env;
  const std::string base = ResolvePath(env.tmp());
  ASSERT_FALSE(base.empty());
  ASSERT_TRUE(CreateDirectories(JoinPath(base, "a\\c")));
  EXPECT_EQ(ResolvePath(JoinPath(base, "a\\b\\..\\.\\c")), JoinPath(base, "a\\c"));
  EXPECT_EQ(ResolvePath(JoinPath(base, "a\\\\c")), JoinPath(base, "a\\c"));
  EXPECT_EQ(ResolvePath(JoinPath(base, "missing\\x")), "");
  // A directory link, where this system lets us make one: the path of its
  // target comes back.
  const std::string link = JoinPath(base, "link");
  const bool made =
      CreateSymbolicLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(JoinPath(base, "a")).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */) != FALSE;
  // Wine makes the link but does not follow it in a path.
  const bool followed = made && GetFileAttributesW(Utf8ToWide(JoinPath(link, "c")).c_str()) !=
                                    INVALID_FILE_ATTRIBUTES;
  if (followed) {
    EXPECT_EQ(ResolvePath(JoinPath(link, "c")), JoinPath(base, "a\\c"));
    FileIdentity through_link, direct;
    ASSERT_TRUE(GetFileIdentity(JoinPath(link, "c"), &through_link));
    ASSERT_TRUE(GetFileIdentity(JoinPath(base, "a\\c"), &direct));
    EXPECT_EQ(through_link.file, direct.file);
    EXPECT_EQ(through_link.device, direct.device);
    EXPECT_TRUE(direct.directory);
  } else {
    std::printf("no directory links followed here\n");
  }
}

// ---------------------------------------------------------------------------
// Tree removal through handles

void WriteSmallFile(const std::string& path, const char* text) {
  ASSERT_TRUE(CreateDirectories(path.substr(0, path.find_last_of('\\'))));
  std::ofstream(FileSystemPath(path), std::ios::binary) << text;
}

TEST(TreeRemovalWin, DeletesFilesReadOnlyOnesTooWithProgressPerFile) {
  ScopedTestEnv env;
  const std::string tree = JoinPath(env.root(), "tree");
  for (const char* file : {"1.bin", "sub\\2.bin", "sub\\deeper\\3.bin", "4.bin"})
    WriteSmallFile(JoinPath(tree, file), "x");
  ASSERT_TRUE(CreateDirectories(JoinPath(tree, "sub\\empty")));
  ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(JoinPath(tree, "sub\\2.bin")).c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  std::vector<float> seen;
  RemoveDirectoryTree(tree, [&seen](float p) { seen.push_back(p); });
  EXPECT_EQ(seen, (std::vector<float>{25.0f, 50.0f, 75.0f, 100.0f}));
  EXPECT_FALSE(FileExists(tree));

  seen.clear();
  RemoveDirectoryTree(tree, [&seen](float p) { seen.push_back(p); });  // gone: 100 once
  EXPECT_EQ(seen, std::vector<float>{100.0f});
}

TEST(TreeRemovalWin, FileOpenWithoutSharedDeleteStopsWithCode12AndItsPath) {
  ScopedTestEnv env;
  const std::string tree = JoinPath(env.root(), "tree");
  const std::string locked = JoinPath(tree, "sub\\locked.bin");
  WriteSmallFile(locked, "x");
  const HANDLE holder = CreateFileW(Utf8ToWide(locked).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  try {
    RemoveDirectoryTree(tree);
    ADD_FAILURE() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRemoveFile);
    EXPECT_EQ(std::string(e.what()).rfind(locked + ": ", 0), 0u) << e.what();
  }
  CloseHandle(holder);
  EXPECT_TRUE(FileExists(locked));
  RemoveDirectoryTree(tree);
  EXPECT_FALSE(FileExists(tree));
}

// What the last MakeFolderLink found this system to make, for the test's
// skip message.
std::string g_link_support;

// Makes `link` a junction to the folder `target` (an absolute path); false
// where the file system has none.
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(Utf8ToWide(link).c_str(), nullptr)) return false;
  const HANDLE handle =
      CreateFileW(Utf8ToWide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    g_link_support = "junction: no handle" + GetLastErrorText();
    return false;
  }
  const std::wstring substitute = L"\\??\\" + Utf8ToWide(target);
  const std::wstring print = Utf8ToWide(target);
  // REPARSE_DATA_BUFFER of a mount point: tag, data length, reserved, then
  // the offsets and lengths of both names and the names, each ending in 0.
  std::vector<WORD> names(substitute.begin(), substitute.end());
  names.push_back(0);
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(0);
  const WORD header[4] = {0, static_cast<WORD>(substitute.size() * 2),
                          static_cast<WORD>((substitute.size() + 1) * 2),
                          static_cast<WORD>(print.size() * 2)};
  std::vector<BYTE> buffer(8 + sizeof header + names.size() * 2);
  const DWORD tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  const WORD data_length = static_cast<WORD>(buffer.size() - 8);
  memcpy(&buffer[0], &tag, 4);
  memcpy(&buffer[4], &data_length, 2);
  memcpy(&buffer[8], header, sizeof header);
  memcpy(&buffer[8 + sizeof header], names.data(), names.size() * 2);
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(handle, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != FALSE;
  g_link_support =
      made ? "junction made" : "junction: FSCTL_SET_REPARSE_POINT" + GetLastErrorText();
  CloseHandle(handle);
  return made;
}

// Makes `link` a link to the folder `target`: a junction where the system
// makes them, else a directory symbolic link. True only when the result is
// a reparse point that leads to `target`.
bool MakeFolderLink(const std::string& link, const std::string& target) {
  if (!MakeJunction(link, target)) {
    RemoveDirectoryW(Utf8ToWide(link).c_str());
    if (!CreateSymbolicLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */)) {
      g_link_support += "; directory link: CreateSymbolicLinkW" + GetLastErrorText();
      return false;
    }
    g_link_support += "; directory link made";
  }
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    g_link_support += ", but no reparse point";
  } else if (!FileExists(JoinPath(link, "keep.txt"))) {
    g_link_support += ", but not followed";
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         FileExists(JoinPath(link, "keep.txt"));
}

// A link in the tree, the tree itself a link, and a folder of the tree
// swapped for a link (another program moving it away and putting a link to
// its own folder in its place) before the removal opens it and after the
// removal emptied it: the links go, what they lead to stays.
TEST(TreeRemovalWin, LinksAndFoldersSwappedForLinksGoAsTheLinks) {
  {
    ScopedTestEnv probe;
    WriteSmallFile(JoinPath(probe.root(), "target\\keep.txt"), "x");
    if (!MakeFolderLink(JoinPath(probe.root(), "link"), JoinPath(probe.root(), "target"))) {
      GTEST_SKIP() << "this system makes no junctions nor directory links that lead anywhere ("
                   << g_link_support << ")";
    }
  }
  struct Case {
    const char* name;
    const char* link;     // a link in the tree from the start; "" for none
    const char* swapped;  // a folder swapped for a link during the removal
    internal::RemovalPoint point;
  };
  const Case cases[] = {
      {"link_inside", "sub\\link", "", internal::RemovalPoint::kBeforeOpeningFolder},
      {"tree_itself", "", "", internal::RemovalPoint::kBeforeOpeningFolder},
      {"listed_then_swapped", "", "sub", internal::RemovalPoint::kBeforeOpeningFolder},
      {"emptied_then_swapped", "", "sub\\deeper", internal::RemovalPoint::kBeforeRemovingFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestEnv env;
    const std::string outside = JoinPath(env.root(), "outside");
    WriteSmallFile(JoinPath(outside, "keep.txt"), "precious");
    WriteSmallFile(JoinPath(outside, "sub\\deeper\\keep2.txt"), "precious too");
    const std::string aside = JoinPath(env.root(), "aside");
    ASSERT_TRUE(CreateDirectories(aside));
    const std::string real_tree = JoinPath(env.root(), "tree");
    for (const char* file : {"a.bin", "sub\\b.bin", "sub\\deeper\\c.bin"})
      WriteSmallFile(JoinPath(real_tree, file), "ours");
    std::string tree = real_tree;
    if (*c.link) {
      ASSERT_TRUE(MakeFolderLink(JoinPath(tree, c.link), outside));
    }
    if (std::string(c.name) == "tree_itself") {
      tree = JoinPath(env.root(), "tree_link");
      ASSERT_TRUE(MakeFolderLink(tree, outside));
    }
    int swaps = 0;
    const std::string swapped = JoinPath(tree, c.swapped);
    internal::SetRemovalHook([&](internal::RemovalPoint point, const std::string& path) {
      if (!*c.swapped || point != c.point || path != swapped || swaps++ > 0) return;
      EXPECT_TRUE(
          MoveFileW(Utf8ToWide(swapped).c_str(), Utf8ToWide(JoinPath(aside, "moved")).c_str()));
      EXPECT_TRUE(MakeFolderLink(swapped, outside));
    });
    EXPECT_NO_THROW(RemoveDirectoryTree(tree, [](float) {}));
    internal::SetRemovalHook({});

    EXPECT_EQ(swaps, *c.swapped ? 1 : 0);
    EXPECT_FALSE(FileExists(tree));
    EXPECT_EQ(ReadText(JoinPath(outside, "keep.txt")), "precious");
    EXPECT_EQ(ReadText(JoinPath(outside, "sub\\deeper\\keep2.txt")), "precious too");
    if (std::string(c.name) == "tree_itself") {
      EXPECT_EQ(ReadText(JoinPath(real_tree, "sub\\b.bin")), "ours");
    }
    if (c.point == internal::RemovalPoint::kBeforeOpeningFolder && *c.swapped) {
      // Moved away before it was opened: never entered.
      EXPECT_EQ(ReadText(JoinPath(aside, "moved\\b.bin")), "ours");
    }
  }
}

// A folder of ours in the temporary folder has an access list of its own
// (not inherited); a folder that has none is not used.
TEST(FoldersWin, PrivateDirectoryHasItsOwnAccessList) {
  ScopedTestEnv env;
  auto is_protected = [](const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    std::wstring wide = Utf8ToWide(path);
    if (GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool result = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                        (control & SE_DACL_PROTECTED) != 0;
    LocalFree(descriptor);
    return result;
  };
  const std::string fresh = JoinPath(env.tmp(), "zelvo_uninstall");
  EXPECT_EQ(MakePrivateDirectory(fresh), fresh);
  if (!is_protected(fresh)) {
    // Wine keeps access lists only where the host file system has extended
    // attributes; without them no folder is ever judged ours again.
    PSID users = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
    const bool kept = FileSystemKeepsAccessLists(JoinPath(env.tmp(), "probe"), users);
    FreeSid(users);
    if (!kept) GTEST_SKIP() << "the file system keeps no access lists";
  }
  EXPECT_TRUE(is_protected(fresh));
  EXPECT_EQ(MakePrivateDirectory(fresh), fresh);  // ours: used again

  const std::string plain = JoinPath(env.tmp(), "plain");
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(plain).c_str(), nullptr));
  const std::string other = MakePrivateDirectory(plain);
  EXPECT_EQ(other.rfind(plain + "_", 0), 0u) << other;
  EXPECT_EQ(other.size(), plain.size() + 7);
  EXPECT_TRUE(is_protected(other));
}

TEST(FoldersWin, ElevatedStagingIsForTheAdministratorsAlone) {
  if (!IsElevated()) GTEST_SKIP() << "not elevated: staging is the user's temporary folder";
  ScopedTestEnv env;
  const std::string root = GetStagingRoot();
  EXPECT_NE(ToLowerAscii(root).find("\\temp\\"), std::string::npos) << root;
  const std::string a = CreateStagingDir();
  const std::string b = CreateStagingDir();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(root + "launcherzelvo_setup_", 0), 0u) << a;
  if (!internal::KeepsAccessLists(a)) {
    // Wine keeps access lists only where the host file system has extended
    // attributes; the folders are made all the same.
    RemoveEmptyDirectory(a);
    RemoveEmptyDirectory(b);
    GTEST_SKIP() << "the file system keeps no access lists";
  }
  EXPECT_TRUE(IsAdminOnlyDirectory(a));
  EXPECT_EQ(MakeAdminOnlyDirectory(a), a);  // only an administrator can have made it so

  // A folder anyone made with the default access list is refused.
  const std::string plain = JoinPath(env.tmp(), "plain");
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(plain).c_str(), nullptr));
  EXPECT_FALSE(IsAdminOnlyDirectory(plain));
  const std::string other = MakeAdminOnlyDirectory(plain);
  EXPECT_EQ(other.rfind(plain + "_", 0), 0u) << other;
  EXPECT_TRUE(IsAdminOnlyDirectory(other));
  // So is this user's private folder.
  const std::string mine = MakePrivateDirectory(JoinPath(env.tmp(), "mine"));
  EXPECT_FALSE(IsAdminOnlyDirectory(mine));
  for (const std::string& made : {a, b, other}) RemoveEmptyDirectory(made);
}

// Sets the user's proxy settings as the Internet options store them (the
// "DefaultConnectionSettings" record WinHTTP reads) for one scope.
class ScopedUserProxy {
 public:
  ScopedUserProxy(const std::string& proxy, const std::string& bypass) {
    const wchar_t* path =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    std::string record;
    auto dword = [&record](DWORD value) {
      record.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    dword(0x46);  // the record's version
    dword(1);     // its change counter
    dword(0x3);   // direct, and the proxy named here
    dword(static_cast<DWORD>(proxy.size()));
    record += proxy;
    dword(static_cast<DWORD>(bypass.size()));
    record += bypass;
    dword(0);  // no configuration script
    record.append(32, '\0');
    EXPECT_EQ(RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(record.data()),
                             static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
  }
  ~ScopedUserProxy() {
    RegDeleteValueW(key_, L"DefaultConnectionSettings");
    RegCloseKey(key_);
  }
  ScopedUserProxy(const ScopedUserProxy&) = delete;
  ScopedUserProxy& operator=(const ScopedUserProxy&) = delete;

 private:
  HKEY key_ = nullptr;
};

TEST(ProxyWin, UsersSettingsWithTheirBypassList) {
  {
    ScopedUserProxy settings("http=127.0.0.1:3128;https=127.0.0.1:3129", "<local>;*.intranet.test");
    EXPECT_EQ(GetProxyForUrl("https://cdn.example.com/a.7z"), "http://127.0.0.1:3129");
    EXPECT_EQ(GetProxyForUrl("http://api.example.com/launcher"), "http://127.0.0.1:3128");
    EXPECT_EQ(GetProxyForUrl("https://wiki.intranet.test/"), "");
    EXPECT_EQ(GetProxyForUrl("https://fileserver/"), "");
  }
  {
    ScopedUserProxy settings("127.0.0.1:3128", "");
    EXPECT_EQ(GetProxyForUrl("https://127.0.0.1:27443/"), "http://127.0.0.1:3128");
  }
}

TEST(CrashWin, DumpOfTheRunningProcessIsAMinidump) {
  ScopedTestEnv env;
  const std::string path = JoinPath(env.tmp(), "test.dmp");
  ASSERT_TRUE(internal::WriteDumpForTest(path));
  EXPECT_EQ(ReadText(path).substr(0, 4), "MDMP");
  EXPECT_FALSE(internal::WriteDumpForTest(JoinPath(JoinPath(env.tmp(), "missing"), "x.dmp")));
}

TEST(CrashWin, FaultWritesDumpIntoNewFolderAndReportsIt) {
  for (const char* helper : {"CrashesWithAccessViolation", "Aborts"}) {
    SCOPED_TRACE(helper);
    ScopedTestEnv env;
    const std::string dumps = JoinPath(JoinPath(env.tmp(), "zelvo"), "launcher_en");
    const std::string out = JoinPath(env.tmp(), "reported.txt");
    env.Set(kChildOutput, out);
    env.Set("LZ_PLATFORM_CHILD_DUMPS", dumps);
    const std::string program =
        CopyOfThisProgram(JoinPath(env.tmp(), "crash"), "lzcrash_child.exe");
    StartHelper(program, helper);
    ASSERT_TRUE(WaitFor([&] {
      const std::string text = ReadText(out);
      return !text.empty() && text.back() == '|';
    }));
    const std::string reported = ReadText(out).substr(0, ReadText(out).size() - 1);
    ASSERT_EQ(reported.rfind(dumps + "\\", 0), 0u) << reported;
    const std::string name = reported.substr(dumps.size() + 1);
    ASSERT_EQ(name.size(), 36u) << name;  // 32 hex digits + ".dmp"
    EXPECT_EQ(name.substr(32), ".dmp");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u) << name;
    EXPECT_TRUE(WaitFor([&] { return ReadText(reported).substr(0, 4) == "MDMP"; }));
    WaitFor([&] { return ProcessIds(L"lzcrash_child.exe").empty(); });
  }
}

TEST(LibraryLoadingWin, SystemFolderOnly) {
  EXPECT_TRUE(RestrictLibrarySearch());
  EXPECT_NE(LoadSystemLibrary("dbghelp.dll"), nullptr);
  EXPECT_EQ(LoadSystemLibrary("..\\dbghelp.dll"), nullptr);
  EXPECT_EQ(LoadSystemLibrary("no_such_library.dll"), nullptr);
}

}  // namespace
}  // namespace lzelvo_setup
