// Windows backend of folders.h: system error texts, the shell's per-user
// folders, the folder chain, logical drives and their free space. Text becomes
// UTF-16 only at the Windows calls below and comes back at once.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/folders.h"

#include <stdexcept>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/system.h"
#include "platform/win_handle.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

// Ends the staging root built by AdminStagingRoot, so that it reads as a folder.
const char kPathSeparator = '\\';

const PathStyle kNativePathStyle = PathStyle::kWindows;

namespace internal {

// Converts UTF-8 to UTF-16 for a Windows call. If Utf8ToWide rejects the text with range_error, it
// throws error::exception with `code`, and a message made of `prefix` followed by the system text
// for ERROR_INVALID_DATA.
std::wstring WideOrThrow(const std::string& text, int code, const std::string& prefix) {
  try {
    return Utf8ToWide(text);
  } catch (const std::range_error&) {
    throw error::exception(code, prefix + GetErrorText(ERROR_INVALID_DATA));
  }
}

// Bit n of the mask stands for the letter n places after A. For example, mask 5 (bits 0 and 2)
// gives {"A:", "C:"}, in letter order.
std::vector<std::string> DriveCandidates(std::uint32_t mask) {
  std::vector<std::string> drives;
  for (char letter = 'A'; letter < 'Z'; ++letter) {
    if (mask & (1u << (letter - 'A'))) drives.push_back(std::string(1, letter) + ":");
  }
  return drives;
}

// An empty drive means "C:". For example, "D:" gives JoinPath(JoinPath("D:", kGamesFolderName),
// kGameId).
std::string GamesDirOnDrive(const std::string& drive) {
  return JoinPath(JoinPath(drive.empty() ? std::string("C:") : drive, kGamesFolderName), kGameId);
}

}  // namespace internal

namespace {

// A shell folder by CSIDL, current value, never created; "" on failure.
std::string ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH + 1] = {0};
  // The null token and SHGFP_TYPE_CURRENT select the current user's folder as it is now. Any
  // failure HRESULT yields "", and so does text that does not convert to UTF-8.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return "";
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    return "";
  }
}

}  // namespace

// Built from UTF-16, so the name never goes through the narrow code page. A range_error from
// Utf8ToWide reaches the caller.
std::filesystem::path FileSystemPath(const std::string& path) {
  return std::filesystem::path(Utf8ToWide(path));
}

// Returns " (code) message" with a leading space, so it can follow a prefix such as "path:". When
// the system has no text or it does not convert, the result is just " (code) ".
std::string GetErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
      0, nullptr);
  std::wstring message;
  // `length` counts characters without the terminator, and it is 0 on failure.
  if (length > 0 && buffer != nullptr) message.assign(buffer, length);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER allocates with LocalAlloc, so the buffer is freed here, whether
  // or not it was used.
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end with a line break; only that is dropped.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  std::string text;
  try {
    text = WideToUtf8(message);
  } catch (const std::range_error&) {
    text.clear();
  }
  return " (" + std::to_string(code) + ") " + text;
}

// Reads the thread's last error, so it must come before any call that may overwrite it. Returns ""
// when no error is recorded.
std::string GetLastErrorText() {
  const DWORD code = GetLastError();
  return code == 0 ? "" : GetErrorText(code);
}

// Libraries take the UTF-16 form of every name on Windows: nothing to set.
ScopedUtf8TextLocale::ScopedUtf8TextLocale() {}
ScopedUtf8TextLocale::~ScopedUtf8TextLocale() {}

// True for a file or a folder of that name. Text that is not valid UTF-8 counts as absent.
bool FileExists(const std::string& path) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    return false;
  }
  WIN32_FIND_DATAW data;
  const HANDLE found = FindFirstFileW(wide.c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  return true;
}

// Creates every folder of the chain in turn and leaves the failure reason in GetLastError when it
// returns false.
bool CreateDirectories(const std::string& path) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // The chain comes from the UTF-8 path; an empty chain is reported as ERROR_PATH_NOT_FOUND.
  const auto chain = internal::DirectoryChain(path, PathStyle::kWindows);
  if (chain.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (const auto& folder : chain) {
    // An existing folder is skipped. Any other failure stops here, with CreateDirectoryW's error
    // left for GetLastErrorText.
    if (!CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  // "Already exists" is also what a file of that name gives.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // GetFileAttributesW's own error is left in place.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Gives callers a reason that says the name is not a folder.
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

namespace {

// Opening with this sharing does not block other readers, writers or deleters of the same file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One token information class of the process token, in a buffer of its own.
std::vector<unsigned char> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  // Calls GetTokenInformation twice: first with no buffer to learn the size, then to fill a buffer
  // of that size. A size of 0, or any failure, gives an empty vector, which every caller checks
  // before casting.
  std::vector<unsigned char> buffer;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return buffer;
  internal::WinHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), kind, nullptr, 0, &size);
  if (size == 0) return buffer;
  buffer.resize(size);
  if (!GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

// A security descriptor that gives only this user, SYSTEM and the
// administrators access, inherited by everything inside and not inheriting
// from the folder above.
struct PrivateSecurity {
  // Allocated by ConvertStringSecurityDescriptorToSecurityDescriptorW and freed by the destructor.
  // It stays null when construction failed, which is the signal callers test.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Filled only after the descriptor exists; until then it stays zeroed.
  SECURITY_ATTRIBUTES attributes{};
  PrivateSecurity() {
    const auto user = TokenInformation(TokenUser);
    if (user.empty()) return;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid))
      return;
    // D:P is a protected access list that blocks entries from the parent. OICI makes each entry
    // inherited by files and subfolders, and FA is full access, given to the user's SID, to SY and
    // to BA.
    const std::wstring sddl =
        std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    // The string SID was allocated with LocalAlloc; it is freed once it has been copied into
    // `sddl`.
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      descriptor = nullptr;
      return;
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
  }
  ~PrivateSecurity() {
    if (descriptor) LocalFree(descriptor);
  }
  // Copies are deleted because two of them would free the same descriptor.
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
};

// A folder's owner and access list, read through a handle that did not
// follow a link: the folder's protection as the system applies it.
struct FolderSecurity {
  // `owner` and `dacl` point into `descriptor`, so they are valid only while this object lives.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~FolderSecurity() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  // True when `path` is a folder, not a reparse point, and its owner, access
  // list and their control flags could be read.
  bool Read(const std::wstring& path) {
    // BACKUP_SEMANTICS is what lets CreateFileW open a folder. OPEN_REPARSE_POINT opens a link or
    // junction itself, so it shows up as a reparse point below instead of being followed.
    internal::WinHandle folder(CreateFileW(
        path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return false;
    }
    // Security is read through the same handle that was checked, so no second lookup by name can
    // reach a different object.
    return GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                           &dacl, nullptr, &descriptor) == ERROR_SUCCESS;
  }
  // Whether the access list is the folder's own, inheriting nothing.
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
  }
  FolderSecurity() = default;
  FolderSecurity(const FolderSecurity&) = delete;
  FolderSecurity& operator=(const FolderSecurity&) = delete;
};

// True when `path` is a folder, not a reparse point, owned by this user (or
// by the owner this process gives new objects, the administrators when
// elevated) and with an access list of its own that inherits nothing.
bool IsPrivateFolder(const std::wstring& path) {
  // Requires a protected access list and an owner. The owner must then equal the token's user SID
  // or the token's default owner SID; a failed token query counts as no match.
  FolderSecurity security;
  if (!security.Read(path)) return false;
  const PSID owner = security.owner;
  bool ours = security.Protected() && owner != nullptr;
  if (ours) {
    const auto user = TokenInformation(TokenUser);
    const auto default_owner = TokenInformation(TokenOwner);
    ours = (!user.empty() &&
            EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
           (!default_owner.empty() &&
            EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner));
  }
  return ours;
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  // Text that does not convert throws with kRemoveFile and the prefix "path:".
  const std::wstring wide = internal::WideOrThrow(path, error::kRemoveFile, path + ":");
  // Without FILE_FLAG_OPEN_REPARSE_POINT the system follows every link and
  // junction on the way, the last one included.
  internal::WinHandle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    // Returns "" only when the name is truly absent. A link whose target is missing fails to open
    // but is still found by FileExists, so it throws instead.
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !FileExists(path))
      return "";
    throw error::exception(error::kRemoveFile, path + ":" + GetErrorText(code));
  }
  // Asks for the normalized name in drive-letter form rather than a volume GUID form.
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file.get(), &buffer[0], static_cast<DWORD>(buffer.size()), flags);
  // When the buffer is too small, the return value is the size needed including the terminator;
  // the call is retried with one extra character.
  if (length >= buffer.size()) {
    buffer.assign(length + 1, L'\0');
    length =
        GetFinalPathNameByHandleW(file.get(), &buffer[0], static_cast<DWORD>(buffer.size()), flags);
  }
  // 0 means the call failed; a second overflow means the name changed between the calls.
  if (length == 0 || length >= buffer.size())
    throw error::exception(error::kRemoveFile, path + ":" + GetLastErrorText());
  buffer.resize(length);
  const std::wstring unc = L"\\\\?\\UNC\\";
  const std::wstring local = L"\\\\?\\";
  // Removes the extended-length prefix. For example, "\\?\UNC\srv\share\a" becomes "\\srv\share\a"
  // and "\\?\C:\a" becomes "C:\a".
  if (buffer.compare(0, unc.size(), unc) == 0) {
    buffer = L"\\\\" + buffer.substr(unc.size());
  } else if (buffer.compare(0, local.size(), local) == 0) {
    buffer = buffer.substr(local.size());
  }
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    throw error::exception(error::kRemoveFile, path + ":" + GetErrorText(ERROR_INVALID_DATA));
  }
}

// Links are followed, so the identity is that of the target. `identity` must not be null, and it
// is left untouched when the function returns false.
bool GetFileIdentity(const std::string& path, FileIdentity* identity) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    return false;
  }
  internal::WinHandle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  // The volume serial and the 64-bit file index name the object. For example, high 1 and low 2
  // give 0x100000002.
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// Returns `path` when it is created with the private descriptor, or when it already exists as a
// private folder of ours. Otherwise it tries up to 100 names of the form path_XXXXXX and throws
// kCreateTempDir if none is made.
std::string MakePrivateDirectory(const std::string& path) {
  const std::wstring wide = internal::WideOrThrow(path, error::kCreateTempDir, "");
  PrivateSecurity security;
  if (!security.descriptor) throw error::exception(error::kCreateTempDir, GetLastErrorText());
  if (CreateDirectoryW(wide.c_str(), &security.attributes)) return path;
  if (GetLastError() == ERROR_ALREADY_EXISTS && IsPrivateFolder(wide)) return path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string uuid = NewUuidString();
    // If the UUID is short, the tick count plus the attempt is used. For example, 1234 gives
    // "1234000000", and its first six characters are "123400".
    if (uuid.size() < 6) uuid = std::to_string(GetTickCount() + attempt) + "000000";
    const std::string fresh = path + "_" + uuid.substr(0, 6);
    if (CreateDirectoryW(Utf8ToWide(fresh).c_str(), &security.attributes)) return fresh;
    // Any error other than "already exists" would repeat for every name.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw error::exception(error::kCreateTempDir, GetLastErrorText());
}

// A failed token query reads as not elevated.
bool IsElevated() {
  const auto elevation = TokenInformation(TokenElevation);
  return elevation.size() >= sizeof(TOKEN_ELEVATION) &&
         reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated != 0;
}

namespace internal {

std::string AdminStagingRoot() {
  wchar_t buffer[MAX_PATH + 1] = {0};
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, which is at least MAX_PATH.
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    throw error::exception(error::kGetTempDir, GetLastErrorText());
  try {
    return JoinPath(WideToUtf8(std::wstring(buffer, length)), "Temp") + kPathSeparator;
  } catch (const std::range_error&) {
    throw error::exception(error::kGetTempDir, GetErrorText(ERROR_INVALID_DATA));
  }
}

// Returns true when the folder was created and false when the name already exists. In that case
// the caller must judge the existing object itself, for example with IsAdminOnlyDirectory. Any
// other failure throws kCreateTempDir.
bool CreateAdminOnlyDirectory(const std::string& path) {
  const std::wstring wide = internal::WideOrThrow(path, error::kCreateTempDir, "");
  // Owned by the administrators, not by the user: an owner may always
  // rewrite the access list.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // O:BA makes the administrators the owner. D:P gives a protected list with full access,
  // inherited below, for SYSTEM and the administrators only.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
    throw error::exception(error::kCreateTempDir, GetLastErrorText());
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  const BOOL made = CreateDirectoryW(wide.c_str(), &attributes);
  // Saved before LocalFree, which may change the last error.
  const DWORD code = GetLastError();
  LocalFree(descriptor);
  if (made) return true;
  if (code == ERROR_ALREADY_EXISTS) return false;
  throw error::exception(error::kCreateTempDir, path + ":" + GetErrorText(code));
}

// Reports whether the access list read back from `path` is protected. The UTF-16 copy is passed as
// &wide[0] because the call takes a non-const name.
bool KeepsAccessLists(const std::string& path) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    return true;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;  // unknown: judged as kept, so the check's answer stands
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // Control flags that cannot be read also count as kept.
  const bool kept = !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
                    (control & SE_DACL_PROTECTED) != 0;
  LocalFree(descriptor);
  return kept;
}

}  // namespace internal

// True only for a real folder that is not a reparse point, has a protected access list and is
// owned by the administrators or SYSTEM. Each allowing entry must name one of those two.
bool IsAdminOnlyDirectory(const std::string& path) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    return false;
  }
  FolderSecurity security;
  if (!security.Read(wide)) return false;
  const PACL dacl = security.dacl;
  auto admin_or_system = [](PSID sid) {
    return sid != nullptr && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                              IsWellKnownSid(sid, WinLocalSystemSid));
  };
  // A missing access list would let everybody in.
  bool ok = security.Protected() && dacl != nullptr && admin_or_system(security.owner);
  // Stops at the first entry that fails. A list with no entries passes, since nobody is let in.
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      ok = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes rights away only
    // Any other kind of entry (object, callback, conditional) is not ours.
    ok = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
         admin_or_system(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
  }
  return ok;
}

std::string GetTempDir() {
  wchar_t buffer[MAX_PATH + 2] = {0};
  // The length excludes the terminator. A result above the buffer size is the size needed, so it
  // is treated as a failure; the extra array element leaves room for the terminator.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1)
    throw error::exception(error::kGetTempDir, GetLastErrorText());
  std::string dir;
  try {
    dir = WideToUtf8(std::wstring(buffer, length));
  } catch (const std::range_error&) {
    throw error::exception(error::kGetTempDir, GetErrorText(ERROR_INVALID_DATA));
  }
  // Guarantees exactly one trailing backslash, so names can be appended directly.
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string GetDesktopDir() {
  wchar_t buffer[MAX_PATH + 1] = {0};
  // FALSE means the folder is not created when it is missing.
  if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE))
    throw error::exception(error::kGetTempDir, GetLastErrorText());
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    throw error::exception(error::kGetTempDir, GetErrorText(ERROR_INVALID_DATA));
  }
}

// "" on failure, as with every ShellFolder result.
std::string GetLocalAppDataDir() { return ShellFolder(CSIDL_LOCAL_APPDATA); }

std::string GetRoamingAppDataDir() { return ShellFolder(CSIDL_APPDATA); }

// Uses the roaming application data folder and falls back to the working folder when that lookup
// gives "". The result is the base joined with kProductName.
std::string GetDefaultLauncherDir() {
  std::string base = GetRoamingAppDataDir();
  if (base.empty()) {
    wchar_t buffer[MAX_PATH] = {0};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    if (length == 0 || length >= MAX_PATH)
      throw error::exception(error::kGetDefaultInstallDir, GetLastErrorText());
    try {
      base = WideToUtf8(std::wstring(buffer, length));
    } catch (const std::range_error&) {
      throw error::exception(error::kGetDefaultInstallDir, GetErrorText(ERROR_INVALID_DATA));
    }
  }
  return JoinPath(base, kProductName);
}

std::string GetDefaultGamesDir() {
  const auto drives = internal::DriveCandidates(GetLogicalDrives());
  // GetFreeSpace is the measure for each drive. If the pick comes back empty, GamesDirOnDrive uses
  // "C:".
  return internal::GamesDirOnDrive(internal::PickMostFreeSpace(drives, GetFreeSpace));
}

// Measures the drive named up to the first colon; for example, "D:\Games" gives "D:". A path
// without a colon gives 0.
std::uint64_t GetFreeSpace(const std::string& path) {
  const auto colon = path.find(':');
  if (colon == std::string::npos) return 0;
  const std::wstring root =
      internal::WideOrThrow(path.substr(0, colon + 1), error::kGetDiskSpace, "");
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, total_clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                         &total_clusters)) {
    throw error::exception(error::kGetDiskSpace, GetLastErrorText());
  }
  // Multiplied in 64 bits. For example, 8 × 512 × 1,000,000 = 4,096,000,000 bytes.
  return static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector * free_clusters;
}

PathEntry GetPathEntry(const std::string& path) {
  // Text that is not valid UTF-8 throws range_error from Utf8ToWide here.
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathEntry::kMissing
                                                                          : PathEntry::kOther;
  }
  // A reparse point counts as kOther even when it points at a folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathEntry::kOther;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathEntry::kFolder : PathEntry::kOther;
}

}  // namespace lzelvo_setup
