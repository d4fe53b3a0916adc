// RemoveDirectoryTree, Windows: the tree is opened without following a
// reparse point (FILE_FLAG_OPEN_REPARSE_POINT), every entry is opened
// relative to the handle of its folder (NtOpenFile with a root directory and
// FILE_OPEN_REPARSE_POINT), listed through the folder's handle and deleted
// through its own handle (a delete disposition). A junction, a symbolic link
// or another name-surrogate reparse point, in the tree or put in the place of
// one of its folders while the removal runs, is opened as itself and deleted
// as the link; what it points to is never opened. No Win32 call opens a name
// relative to a folder handle, so the few calls of ntdll.dll (always loaded
// in every process) are looked up once.
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <uv.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/folders.h"
#include "platform/win_handle.h"
#include "platform/win_internal.h"

namespace lzelvo_setup {

namespace {

// --- The part of ntdll's interface used here --------------------------------

using NtStatus = LONG;

struct NtUnicodeString {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};

struct NtObjectAttributes {
  ULONG length;
  HANDLE root_directory;
  NtUnicodeString* object_name;
  ULONG attributes;
  PVOID security_descriptor;
  PVOID security_quality_of_service;
};

struct NtIoStatusBlock {
  union {
    NtStatus status;
    PVOID pointer;
  };
  ULONG_PTR information;
};

// FILE_FULL_DIR_INFORMATION
struct NtFullDirInformation {
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER creation_time;
  LARGE_INTEGER last_access_time;
  LARGE_INTEGER last_write_time;
  LARGE_INTEGER change_time;
  LARGE_INTEGER end_of_file;
  LARGE_INTEGER allocation_size;
  ULONG file_attributes;
  ULONG file_name_length;  // bytes
  ULONG ea_size;           // the reparse tag for a reparse point
  WCHAR file_name[1];
};

// FILE_ATTRIBUTE_TAG_INFORMATION
struct NtAttributeTagInformation {
  ULONG file_attributes;
  ULONG reparse_tag;
};

// FILE_BASIC_INFORMATION; a time of 0 leaves that time as it is.
struct NtBasicInformation {
  LARGE_INTEGER creation_time;
  LARGE_INTEGER last_access_time;
  LARGE_INTEGER last_write_time;
  LARGE_INTEGER change_time;
  ULONG file_attributes;
};

using NtOpenFileFunction = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, NtObjectAttributes*,
                                            NtIoStatusBlock*, ULONG share, ULONG options);
using NtQueryDirectoryFileFunction = NtStatus(NTAPI*)(HANDLE, HANDLE event, PVOID apc,
                                                      PVOID apc_context, NtIoStatusBlock*,
                                                      PVOID buffer, ULONG length, int info_class,
                                                      BOOLEAN single_entry, NtUnicodeString* mask,
                                                      BOOLEAN restart);
using NtQueryInformationFileFunction = NtStatus(NTAPI*)(HANDLE, NtIoStatusBlock*, PVOID buffer,
                                                        ULONG length, int info_class);
using NtSetInformationFileFunction = NtQueryInformationFileFunction;
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NtStatus);

constexpr int kFileFullDirectoryInformation = 2;
constexpr int kFileBasicInformation = 4;
constexpr int kFileDispositionInformation = 13;
constexpr int kFileAttributeTagInformation = 35;
constexpr int kFileDispositionInformationEx = 64;

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

constexpr NtStatus kStatusNoMoreFiles = static_cast<NtStatus>(0x80000006);
constexpr NtStatus kStatusObjectNameNotFound = static_cast<NtStatus>(0xC0000034);
constexpr NtStatus kStatusObjectPathNotFound = static_cast<NtStatus>(0xC000003A);
constexpr NtStatus kStatusDeletePending = static_cast<NtStatus>(0xC0000056);
constexpr NtStatus kStatusFileIsADirectory = static_cast<NtStatus>(0xC00000BA);
constexpr NtStatus kStatusNotADirectory = static_cast<NtStatus>(0xC0000103);
constexpr NtStatus kStatusDirectoryNotEmpty = static_cast<NtStatus>(0xC0000101);
constexpr NtStatus kStatusAccessDenied = static_cast<NtStatus>(0xC0000022);
constexpr NtStatus kStatusCannotDelete = static_cast<NtStatus>(0xC0000121);
constexpr NtStatus kStatusInvalidParameter = static_cast<NtStatus>(0xC000000D);
constexpr NtStatus kStatusInvalidInfoClass = static_cast<NtStatus>(0xC0000003);
constexpr NtStatus kStatusNotImplemented = static_cast<NtStatus>(0xC0000002);
constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BB);

bool Succeeded(NtStatus status) { return status >= 0; }

// Junctions and symbolic links are name surrogates: they stand for another
// name. Other reparse points (deduplicated or cloud files) are the entry
// itself.
bool IsNameSurrogate(ULONG tag) { return (tag & 0x20000000) != 0; }

struct Ntdll {
  NtOpenFileFunction open_file = nullptr;
  NtQueryDirectoryFileFunction query_directory = nullptr;
  NtQueryInformationFileFunction query_information = nullptr;
  NtSetInformationFileFunction set_information = nullptr;
  RtlNtStatusToDosErrorFunction to_dos_error = nullptr;
};

template <typename Function>
void Find(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Ntdll& Nt() {
  static const Ntdll nt = [] {
    Ntdll found;
    if (HMODULE module = GetModuleHandleW(L"ntdll.dll")) {
      Find(module, "NtOpenFile", &found.open_file);
      Find(module, "NtQueryDirectoryFile", &found.query_directory);
      Find(module, "NtQueryInformationFile", &found.query_information);
      Find(module, "NtSetInformationFile", &found.set_information);
      Find(module, "RtlNtStatusToDosError", &found.to_dos_error);
    }
    return found;
  }();
  return nt;
}

// --- Errors -----------------------------------------------------------------

[[noreturn]] void FailWin32(const std::string& path, DWORD code) {
  throw error::exception(error::kRemoveFile,
                         path + ": " + uv_strerror(uv_translate_sys_error(static_cast<int>(code))));
}

[[noreturn]] void Fail(const std::string& path, NtStatus status) {
  FailWin32(path, Nt().to_dos_error ? Nt().to_dos_error(status) : ERROR_GEN_FAILURE);
}

bool IsGone(NtStatus status) {
  return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound ||
         status == kStatusDeletePending;
}

// --- Handles ----------------------------------------------------------------

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` in the folder open as `folder`, the name itself even when it
// is a reparse point.
NtStatus OpenAt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options,
                internal::WinHandle* opened) {
  NtUnicodeString text;
  text.length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.maximum_length = text.length;
  text.buffer = const_cast<PWSTR>(name.c_str());
  NtObjectAttributes attributes{sizeof(NtObjectAttributes), folder,  &text,
                                kObjCaseInsensitive,        nullptr, nullptr};
  NtIoStatusBlock io{};
  return Nt().open_file(
      opened->put(), access | SYNCHRONIZE, &attributes, &io, kShareAll,
      options | kFileSynchronousIoNonalert | kFileOpenForBackupIntent | kFileOpenReparsePoint);
}

// What an opened entry is, asked through its handle (never from a listing
// that may be out of date).
enum class Kind { kFolder, kLink, kFile };

Kind KindOf(HANDLE handle, ULONG* attributes_out, const std::string& path) {
  NtAttributeTagInformation tag{};
  NtIoStatusBlock io{};
  ULONG attributes;
  bool surrogate;
  if (Succeeded(
          Nt().query_information(handle, &io, &tag, sizeof tag, kFileAttributeTagInformation))) {
    attributes = tag.file_attributes;
    surrogate = IsNameSurrogate(tag.reparse_tag);
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) FailWin32(path, GetLastError());
    attributes = info.dwFileAttributes;
    surrogate = true;  // a reparse point of unknown kind is never entered
  }
  if (attributes_out) *attributes_out = attributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && surrogate) return Kind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kFile;
}

struct Entry {
  std::wstring name;
  bool folder;   // listed as a folder that is no link
  bool counted;  // listed as a plain file (counted for the progress)
};

bool ListedAsLink(const NtFullDirInformation& info) {
  return (info.file_attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(info.ea_size);
}

// The entries of the folder open as `folder`, read to the end before
// anything is changed in it.
std::vector<Entry> ListFolder(HANDLE folder, const std::string& path) {
  std::vector<Entry> entries;
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    NtIoStatusBlock io{};
    const NtStatus status =
        Nt().query_directory(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                             static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)),
                             kFileFullDirectoryInformation, FALSE, nullptr, restart);
    if (status == kStatusNoMoreFiles) break;
    if (!Succeeded(status)) Fail(path, status);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (ULONG offset = 0;;) {
      const auto* info = reinterpret_cast<const NtFullDirInformation*>(bytes + offset);
      std::wstring name(info->file_name, info->file_name_length / sizeof(WCHAR));
      if (name != L"." && name != L"..") {
        const bool link = ListedAsLink(*info);
        const bool folder_listed = (info->file_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back({std::move(name), folder_listed && !link, !folder_listed && !link});
      }
      if (info->next_entry_offset == 0) break;
      offset += info->next_entry_offset;
    }
  }
  return entries;
}

std::string Utf8Name(const std::string& folder, const std::wstring& name) {
  try {
    return JoinPath(folder, WideToUtf8(name));
  } catch (const std::range_error&) {
    return JoinPath(folder, "?");
  }
}

void CountFiles(HANDLE folder, const std::string& path, std::size_t* total) {
  for (const Entry& entry : ListFolder(folder, path)) {
    if (entry.counted) {
      ++*total;
    } else if (entry.folder) {
      internal::WinHandle child;
      if (!Succeeded(OpenAt(folder, entry.name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                            kFileDirectoryFile, &child))) {
        continue;
      }
      if (KindOf(child.get(), nullptr, path) == Kind::kFolder)
        CountFiles(child.get(), Utf8Name(path, entry.name), total);
    }
  }
}

// Deletes the opened entry through its handle: the name goes when the
// handle is closed (at once with the POSIX semantics where the system has
// them). A read-only file loses that attribute first, as a delete by name
// would do.
NtStatus DeleteOpened(HANDLE handle, ULONG attributes) {
  NtIoStatusBlock io{};
  ULONG flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
  NtStatus status =
      Nt().set_information(handle, &io, &flags, sizeof flags, kFileDispositionInformationEx);
  if (Succeeded(status)) return status;
  if (status != kStatusInvalidParameter && status != kStatusInvalidInfoClass &&
      status != kStatusNotImplemented && status != kStatusNotSupported) {
    return status;
  }
  BOOLEAN delete_file = TRUE;
  status = Nt().set_information(handle, &io, &delete_file, sizeof delete_file,
                                kFileDispositionInformation);
  if ((status == kStatusCannotDelete || status == kStatusAccessDenied) &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    NtBasicInformation basic{};
    basic.file_attributes = attributes & ~static_cast<ULONG>(FILE_ATTRIBUTE_READONLY);
    if (basic.file_attributes == 0) basic.file_attributes = FILE_ATTRIBUTE_NORMAL;
    if (Succeeded(Nt().set_information(handle, &io, &basic, sizeof basic, kFileBasicInformation)))
      status = Nt().set_information(handle, &io, &delete_file, sizeof delete_file,
                                    kFileDispositionInformation);
  }
  return status;
}

// Rounds of listing and deleting one folder gets: entries that appear
// while it is emptied (a link put in place of a folder moved away) are found
// by the next listing.
constexpr int kRounds = 8;

struct Removal {
  internal::RemovalProgress& progress;

  void FileGone() { progress.FileGone(); }

  // Empties the folder open as `folder` and deletes it through its handle.
  void RemoveFolder(HANDLE folder, ULONG attributes, const std::string& path) {
    for (int round = 0; round < kRounds; ++round) {
      for (const Entry& entry : ListFolder(folder, path))
        RemoveEntry(folder, entry, Utf8Name(path, entry.name));
      internal::RemovalHookAt(internal::RemovalPoint::kBeforeRemovingFolder, path);
      const NtStatus status = DeleteOpened(folder, attributes);
      if (Succeeded(status) || IsGone(status)) return;
      if (status != kStatusDirectoryNotEmpty) Fail(path, status);
    }
    Fail(path, kStatusDirectoryNotEmpty);
  }

  // Removes the entry of the folder open as `folder`; a folder with
  // everything in it, a link as the link.
  void RemoveEntry(HANDLE folder, const Entry& entry, const std::string& path) {
    bool as_folder = entry.folder;
    for (int attempt = 0; attempt < kRounds; ++attempt) {
      if (as_folder) internal::RemovalHookAt(internal::RemovalPoint::kBeforeOpeningFolder, path);
      internal::WinHandle opened;
      const ACCESS_MASK access =
          DELETE | FILE_READ_ATTRIBUTES | (as_folder ? FILE_LIST_DIRECTORY : FILE_WRITE_ATTRIBUTES);
      const NtStatus status =
          OpenAt(folder, entry.name, access, as_folder ? kFileDirectoryFile : kFileNonDirectoryFile,
                 &opened);
      if (IsGone(status)) return;
      if (status == kStatusNotADirectory || status == kStatusFileIsADirectory) {
        as_folder = status == kStatusFileIsADirectory;  // changed since it was listed
        continue;
      }
      if (!Succeeded(status)) Fail(path, status);
      ULONG attributes = 0;
      if (KindOf(opened.get(), &attributes, path) == Kind::kFolder) {
        RemoveFolder(opened.get(), attributes, path);
        return;
      }
      const NtStatus deleted = DeleteOpened(opened.get(), attributes);
      if (!Succeeded(deleted) && !IsGone(deleted)) Fail(path, deleted);
      if (entry.counted) FileGone();
      return;
    }
    Fail(path, kStatusNotADirectory);
  }
};

}  // namespace

void RemoveDirectoryTree(const std::string& path, const PercentCallback& progress) {
  const Ntdll& nt = Nt();
  if (!nt.open_file || !nt.query_directory || !nt.query_information || !nt.set_information)
    FailWin32(path, ERROR_PROC_NOT_FOUND);
  const std::wstring wide = internal::WideOrThrow(path, error::kRemoveFile, path + ":");
  internal::RemovalHookAt(internal::RemovalPoint::kBeforeOpeningFolder, path);
  // The folders on the way are followed; the tree itself is opened as it is,
  // a reparse point as the reparse point.
  internal::WinHandle top(CreateFileW(
      wide.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!top.valid()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) FailWin32(path, code);
    if (progress) progress(100.0f);
    return;
  }
  ULONG attributes = 0;
  const Kind kind = KindOf(top.get(), &attributes, path);
  // A file given as the tree is refused as removing a folder would be.
  if (kind == Kind::kFile) FailWin32(path, ERROR_DIRECTORY);

  internal::RemovalProgress files(progress);
  if (kind == Kind::kLink) {
    const NtStatus status = DeleteOpened(top.get(), attributes);
    if (!Succeeded(status) && !IsGone(status)) Fail(path, status);
  } else {
    if (files.wanted()) {
      std::size_t total = 0;
      CountFiles(top.get(), path, &total);
      files.AddToTotal(total);
    }
    Removal removal{files};
    removal.RemoveFolder(top.get(), attributes, path);
  }
  files.Finish();
}

}  // namespace lzelvo_setup
