// Desktop links, folder rights, JSON files and what the program learns about
// itself and the system: its own path, the user name, the system's product
// name, new unique ids, and the folder picker.
//
// Free functions without state of their own. Failures raise
// lzelvo_setup::error::exception with the codes named at each function.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lzelvo_setup {

// The extension of a desktop link file, with its dot: ".lnk" on Windows,
// ".desktop" on POSIX. Callers name the link file
// JoinPath(GetDesktopDir(), name + kLinkExtension).
extern const char* const kLinkExtension;

// Creates `folder` and its missing parents (CreateDirectories), then gives the
// local users group access to it, inherited by everything created in it
// later. Existing entries of its access list and existing files stay.
// Windows: a SET_ACCESS entry for BUILTIN\Users (FILE_ALL_ACCESS, inherited by
// sub-folders and files) merged into the folder's DACL.
// POSIX: POSIX ACL entries for the group "users" with r-x (read and search,
// no write: a member must not be able to replace a program the setup starts),
// both in the access ACL and the default (inherited) ACL, an existing entry
// for the group set to exactly that, with the mask recomputed.
// Throws code 8 (kCreateDir) with the last-error text when the folders cannot
// be made; code 9 (kPermissionsDir) with the error text of the failing call
// (e.g. a file system without ACL support, or no group "users" on POSIX); the
// created folders stay then.
void CreateDirectoryWithUsersAccess(const std::string& folder);

// Creates (or replaces) the desktop link JoinPath(GetDesktopDir(),
// name + kLinkExtension) that starts JoinPath(folder, kLauncherExe) in
// `folder`.
// Windows: a shell link (.lnk) through COM; the icon is the target's.
// POSIX: a Desktop Entry file (Type=Application, Name=name, Exec= the target
// quoted by the Desktop Entry rules, Path=folder, Icon=icon when given) with
// mode 0755, written to a temporary file and renamed into place. `icon` is
// ignored on Windows.
// Throws code 13 (kCreateLink) with "CreateLink: " + error text; code 6 from
// GetDesktopDir.
void CreateLink(const std::string& folder, const std::string& name, const std::string& icon = "");

// Reads and parses the whole file as one JSON document.
// Throws code 2 (kFileOpen) with exactly the path as detail when the file
// cannot be opened; a content that is not JSON lets nlohmann::json's
// parse_error through (callers turn it into code 3).
nlohmann::json ReadJsonFile(const std::string& path);

// Copies `from` to `to`, replacing an existing `to`. Failures are ignored; on
// POSIX the copy is written beside `to` and renamed over it, so a failed copy
// never leaves a half-written `to`, and it gets the mode of `from`.
void CopyFileOverwrite(const std::string& from, const std::string& to);

// Full path of the running executable. Windows: GetModuleFileNameW (up to 260
// UTF-16 characters). POSIX: /proc/self/exe.
// Throws code 11 (kApplicationDir) with "GetApplicationPath: " + error text.
std::string GetApplicationPath();

// The part of GetApplicationPath after its last "\\" or "/" (and after a
// leading drive letter with colon). Throws as GetApplicationPath.
std::string GetApplicationFileName();

// Upper-cases ASCII letters only ("C" locale); other bytes stay.
void ToUpperInPlace(std::string& text);

// A new random (version 4) UUID as 32 lowercase hexadecimal digits without
// dashes; "" when none can be made. Never fails.
std::string NewUuidString();

// Opens the system's folder picker titled kProductName at `initial` (when not
// empty) and returns the chosen file-system folder, or "" when the user
// cancelled or the picker could not be shown. Call on the GUI thread only.
// Windows: SHBrowseForFolderW. POSIX: FLTK's native chooser in directory mode;
// it lives in the library lz_platform_gui, which only the GUI links, so that
// the rest of the program and its tests do not depend on the toolkit.
std::string BrowseForFolder(const std::string& initial);

// The name of the user running the program, or "" when it cannot be read.
// Windows: GetUserNameW. POSIX: getpwuid_r of the real user id, else $USER.
std::string GetWindowsUserName();

// The operating system's product name. Windows: the registry value
// "ProductName" of "...\\Windows NT\\CurrentVersion" (under Wow6432Node when
// that key opens); throws code 10 (kRegistry) like ReadRegistryString.
// POSIX: PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); throws
// code 10 with "ProductName: " + error text when neither can be read.
std::string GetWindowsProductName();

// Physical memory the system could give a program now without swapping, in
// bytes; 0 when it cannot be learnt. Windows: ullAvailPhys of
// GlobalMemoryStatusEx. POSIX: MemAvailable of /proc/meminfo, else the free
// pages (sysconf). Never fails.
std::uint64_t GetAvailablePhysicalMemory();

// Today's date on this computer's clock, local time, as "yyyymmdd" (the form
// of an uninstall entry's "InstallDate").
std::string GetLocalDateText();

namespace internal {
// "yyyymmdd" of a date, each part zero-padded.
std::string FormatDateText(int year, int month, int day);

// 32 lowercase hexadecimal digits of the 16 bytes, in order.
std::string FormatUuid(const std::uint8_t (&bytes)[16]);
}  // namespace internal

}  // namespace lzelvo_setup
