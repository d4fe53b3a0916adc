// Windows backend of system.h: folder rights through the security API, shell
// links through COM, the module file name, RPC UUIDs, the user name and the
// system's product name from the registry.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <aclapi.h>
#include <lmcons.h>
#include <objidl.h>
#include <rpc.h>
#include <shlobj.h>
#include <shobjidl.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/system.h"

#include <stdexcept>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

const char* const kLinkExtension = ".lnk";

namespace {

// Takes a Win32 status, such as those the security API returns, and throws code 9 with its text.
[[noreturn]] void FailPermissions(DWORD code) {
  throw error::exception(error::kPermissionsDir, GetErrorText(code));
}

// Only the low 16 bits of the HRESULT are kept; for a value made by HRESULT_FROM_WIN32 that is the
// Win32 error itself, so the text names that error.
[[noreturn]] void FailLink(HRESULT result) {
  throw error::exception(
      error::kCreateLink,
      "CreateLink: " + GetErrorText(static_cast<std::uint32_t>(result) & 0xFFFF));
}

// Releases a COM interface on every path.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Gives the address of the held pointer for CoCreateInstance or QueryInterface to fill; a
  // pointer already held is not released first, so use it only on an empty ComPtr.
  T** out() { return &ptr_; }
  T* operator->() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// COM for the calling thread for the lifetime of the object. A thread that
// already has COM in another apartment mode keeps it (and it is not
// uninitialised here).
class ComScope {
 public:
  // CoInitialize enters a single-threaded apartment; S_FALSE, COM already set up on this thread,
  // also counts as success and is balanced by CoUninitialize.
  ComScope() : result_(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE is reported as success because COM is usable in the thread's existing mode;
  // the destructor still skips CoUninitialize for it, as it is a failure code.
  HRESULT result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

 private:
  HRESULT result_;
};

}  // namespace

void CreateDirectoryWithUsersAccess(const std::string& folder) {
  if (!CreateDirectories(folder)) throw error::exception(error::kCreateDir, GetLastErrorText());
  std::wstring wide = Utf8ToWide(folder);  // valid: CreateDirectories converted it already
  // GetNamedSecurityInfoW and SetNamedSecurityInfoW take a non-const wide string, hence this
  // writable, NUL-terminated copy.
  std::vector<wchar_t> name(wide.begin(), wide.end());
  name.push_back(L'\0');

  PACL old_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // old_acl points into descriptor, so descriptor is freed only after SetEntriesInAclW has read
  // old_acl.
  DWORD status = GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &old_acl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) FailPermissions(status);

  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  // The SID of the builtin Users group, from the NT authority with two sub-authorities; it is
  // freed with FreeSid on every later path.
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users)) {
    status = GetLastError();
    LocalFree(descriptor);
    FailPermissions(status);
  }

  EXPLICIT_ACCESSW access;
  ZeroMemory(&access, sizeof access);
  access.grfAccessPermissions = FILE_ALL_ACCESS;
  // SET_ACCESS replaces any existing entries for Users in the merged list with this one, so
  // repeated calls do not pile up entries.
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(users);

  PACL new_acl = nullptr;
  // SetEntriesInAclW builds a new list from old_acl plus this entry; new_acl is allocated by the
  // call and freed with LocalFree.
  status = SetEntriesInAclW(1, &access, old_acl, &new_acl);
  if (status == ERROR_SUCCESS) {
    status = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, new_acl, nullptr);
  }
  if (new_acl != nullptr) LocalFree(new_acl);
  FreeSid(users);
  LocalFree(descriptor);
  // status holds the first failure of the two calls and is raised only after all three allocations
  // are freed.
  if (status != ERROR_SUCCESS) FailPermissions(status);
}

void CreateLink(const std::string& folder, const std::string& name, const std::string& /*icon*/) {
  const std::string link = JoinPath(GetDesktopDir(), name + kLinkExtension);
  // Each path is converted before COM starts; a name that is no UTF-8 throws code 13 with the
  // prefix.
  const std::wstring wide_link = internal::WideOrThrow(link, error::kCreateLink, "CreateLink: ");
  const std::wstring target =
      internal::WideOrThrow(JoinPath(folder, kLauncherExe), error::kCreateLink, "CreateLink: ");
  const std::wstring directory = internal::WideOrThrow(folder, error::kCreateLink, "CreateLink: ");
  // A link path of MAX_PATH or more UTF-16 units is refused up front with
  // ERROR_FILENAME_EXCED_RANGE.
  if (wide_link.size() >= MAX_PATH) FailLink(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));

  ComScope com;
  if (FAILED(com.result())) FailLink(com.result());
  // Declared after the COM scope: released before it ends.
  ComPtr<IShellLinkW> shell_link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(shell_link.out()));
  if (FAILED(result)) FailLink(result);
  result = shell_link->SetPath(target.c_str());
  if (FAILED(result)) FailLink(result);
  result = shell_link->SetWorkingDirectory(directory.c_str());
  if (FAILED(result)) FailLink(result);
  ComPtr<IPersistFile> file;
  result = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()));
  if (FAILED(result)) FailLink(result);
  // TRUE makes the given path the link's current file after saving.
  result = file->Save(wide_link.c_str(), TRUE);
  if (FAILED(result)) FailLink(result);
}

void CopyFileOverwrite(const std::string& from, const std::string& to) {
  try {
    // FALSE for bFailIfExists lets an existing to be replaced; the result of CopyFileW is not
    // checked.
    CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), FALSE);
  } catch (const std::range_error&) {
    // A name that is no UTF-8 names no file: nothing is copied.
  }
}

// A length equal to the buffer size means the name was cut: the buffer grows 260, 1040, 4160,
// 16640, 66560 units, and a cut result from a buffer of 32768 or more throws.
std::string GetApplicationPath() {
  // MAX_PATH is enough almost always; a longer path is read whole rather than
  // cut, since a cut path names another file.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      throw error::exception(error::kApplicationDir, "GetApplicationPath: " + GetLastErrorText());
    if (length < buffer.size()) {
      try {
        return WideToUtf8(std::wstring(buffer.data(), length));
      } catch (const std::range_error&) {
        throw error::exception(error::kApplicationDir,
                               "GetApplicationPath: " + GetErrorText(ERROR_INVALID_DATA));
      }
    }
    if (buffer.size() >= 32768)
      throw error::exception(error::kApplicationDir,
                             "GetApplicationPath: " + GetErrorText(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 4);
  }
}

std::string NewUuidString() {
  UUID uuid;
  const RPC_STATUS created = UuidCreate(&uuid);
  if (created != RPC_S_OK) return "";
  RPC_CSTR text = nullptr;
  // UuidToStringA gives 36 characters with four dashes; without the dashes 32 remain, and any
  // other length gives "".
  if (UuidToStringA(&uuid, &text) != RPC_S_OK || text == nullptr) return "";
  std::string out;
  for (const unsigned char* c = text; *c != '\0'; ++c) {
    if (*c == '-') continue;
    out.push_back(static_cast<char>(*c));
  }
  RpcStringFreeA(&text);
  return out.size() == 32 ? ToLowerAscii(out) : "";
}

std::string GetWindowsUserName() {
  wchar_t buffer[UNLEN + 1] = {0};
  // size is the buffer length in characters, NUL included, as GetUserNameW expects.
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(buffer, &size)) return "";
  try {
    return WideToUtf8(buffer);
  } catch (const std::range_error&) {
    return "";
  }
}

std::uint64_t GetAvailablePhysicalMemory() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx needs dwLength set to the structure size before the call.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

std::string GetWindowsProductName() {
  static const char kWow[] = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
  static const char kNative[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  HKEY probe = nullptr;
  // The WOW6432Node key is only probed for existence and closed at once; ReadRegistryString reads
  // the value from the chosen path, and its code 10 errors pass through.
  const bool wow = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                 L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                 KEY_QUERY_VALUE, &probe) == ERROR_SUCCESS;
  if (wow) RegCloseKey(probe);
  return ReadRegistryString(wow ? kWow : kNative, "ProductName");
}

std::string GetLocalDateText() {
  SYSTEMTIME local;
  // SYSTEMTIME already holds the full year and months from 1, so its fields go to FormatDateText
  // unchanged.
  GetLocalTime(&local);
  return internal::FormatDateText(local.wYear, local.wMonth, local.wDay);
}

}  // namespace lzelvo_setup
