// Windows backend of folders.h: system error texts, the shell's per-user
// folders, the folder chain, logical drives and their free space. Text becomes
// UTF-16 only at the Windows calls below and comes back at once.
#include <windows.h>
#include <shlobj.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/folders.h"

#include <stdexcept>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

const char kPathSeparator = '\\';

namespace internal {
const PathStyle kNativePathStyle = PathStyle::kWindows;

std::wstring WideOrThrow(const std::string& text, int code, const std::string& prefix) {
  try {
    return Utf8ToWide(text);
  } catch (const std::range_error&) {
    throw error::exception(code, prefix + GetErrorText(ERROR_INVALID_DATA));
  }
}

std::vector<std::string> DriveCandidates(std::uint32_t mask) {
  std::vector<std::string> drives;
  for (char letter = 'A'; letter < 'Z'; ++letter) {
    if (mask & (1u << (letter - 'A'))) drives.push_back(std::string(1, letter) + ":");
  }
  return drives;
}

std::string GamesDirOnDrive(const std::string& drive) {
  return JoinPath(JoinPath(drive.empty() ? std::string("C:") : drive, kGamesFolderName), kGameId);
}

}  // namespace internal

namespace {

// A shell folder by CSIDL, current value, never created; "" on failure.
std::string ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH + 1] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return "";
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    return "";
  }
}

}  // namespace

std::string GetErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0,
      nullptr);
  std::wstring message;
  if (length > 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end with a line break; only that is dropped.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  std::string text;
  try {
    text = WideToUtf8(message);
  } catch (const std::range_error&) {
    text.clear();
  }
  return " (" + std::to_string(code) + ") " + text;
}

std::string GetLastErrorText() {
  const DWORD code = GetLastError();
  return code == 0 ? "" : GetErrorText(code);
}

// Libraries take the UTF-16 form of every name on Windows: nothing to set.
ScopedUtf8TextLocale::ScopedUtf8TextLocale() {}
ScopedUtf8TextLocale::~ScopedUtf8TextLocale() {}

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

bool CreateDirectories(const std::string& path) {
  std::wstring wide;
  try {
    wide = Utf8ToWide(path);
  } catch (const std::range_error&) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const auto chain = internal::DirectoryChain(path, internal::PathStyle::kWindows);
  if (chain.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (const auto& folder : chain) {
    if (!CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  // "Already exists" is also what a file of that name gives.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

std::string GetTempDir() {
  wchar_t buffer[MAX_PATH + 2] = {0};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1)
    throw error::exception(error::kGetTempDir, GetLastErrorText());
  std::string dir;
  try {
    dir = WideToUtf8(std::wstring(buffer, length));
  } catch (const std::range_error&) {
    throw error::exception(error::kGetTempDir, GetErrorText(ERROR_INVALID_DATA));
  }
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string GetDesktopDir() {
  wchar_t buffer[MAX_PATH + 1] = {0};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE))
    throw error::exception(error::kGetTempDir, GetLastErrorText());
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    throw error::exception(error::kGetTempDir, GetErrorText(ERROR_INVALID_DATA));
  }
}

std::string GetLocalAppDataDir() { return ShellFolder(CSIDL_LOCAL_APPDATA); }

std::string GetRoamingAppDataDir() { return ShellFolder(CSIDL_APPDATA); }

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
  return internal::GamesDirOnDrive(internal::PickMostFreeSpace(drives, GetFreeSpace));
}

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
  return static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector * free_clusters;
}

}  // namespace lzelvo_setup
