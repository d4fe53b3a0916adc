// POSIX backend of system.h: POSIX ACLs, Desktop Entry links, /proc/self/exe,
// the password database and os-release.
#include "platform/system.h"

#include <acl/libacl.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <uv.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/folders.h"
#include "platform/posix_internal.h"

namespace lzelvo_setup {

// The Desktop Entry extension is what makes a desktop environment treat the link file as a
// launcher; CreateLink appends it to the link name.
const char* const kLinkExtension = ".desktop";

namespace {

// Takes an errno value from the ACL or group calls and throws code 9 with that error's text; every
// failure while granting folder rights ends here.
[[noreturn]] void FailPermissions(int code) {
  throw error::exception(error::kPermissionsDir, GetErrorText(static_cast<std::uint32_t>(code)));
}

// Used for the nonzero errno returned by internal::ReplaceFile, so a failed link carries code 13
// and the text of the call that failed.
[[noreturn]] void FailLink(int code) {
  throw error::exception(error::kCreateLink,
                         "CreateLink: " + GetErrorText(static_cast<std::uint32_t>(code)));
}

// Owns one acl_t.
struct Acl {
  acl_t acl = nullptr;
  explicit Acl(acl_t a) : acl(a) {}
  // Frees the held ACL on every exit, including the throws from FailPermissions; copying is
  // deleted so no two owners free the same ACL.
  ~Acl() {
    if (acl) acl_free(acl);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
};

// The gid of the group "users"; fails with code 9 when there is none.
gid_t UsersGroup() {
  // sysconf may report no limit (-1); 16384 bytes is then the first guess, and the loop doubles
  // the buffer on each ERANGE until the entry fits.
  long size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct group grp;
  struct group* result = nullptr;
  int rc;
  while ((rc = getgrnam_r("users", &grp, &buffer[0], buffer.size(), &result)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  // A nonzero rc is a lookup error; rc 0 with a null result means no group of that name exists,
  // reported as ENOENT.
  if (rc != 0) FailPermissions(rc);
  if (!result) FailPermissions(ENOENT);
  return result->gr_gid;
}

// Gives `gid` read and search rights, never write, in `acl` (a new entry, or
// the existing one set to exactly r-x), and recomputes the mask. Members of
// the group may run the launcher but not replace its files.
void GrantGroup(acl_t* acl, gid_t gid) {
  // Looks for a named group entry (ACL_GROUP, not the owning group) whose qualifier equals gid;
  // acl_get_qualifier returns a copy that acl_free must release.
  acl_entry_t entry = nullptr;
  acl_entry_t found = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP) continue;
    void* qualifier = acl_get_qualifier(entry);
    if (!qualifier) continue;
    const bool same = *static_cast<gid_t*>(qualifier) == gid;
    acl_free(qualifier);
    if (same) {
      found = entry;
      break;
    }
  }
  // No entry for the group yet: a new one is added; acl_create_entry takes the acl_t by address
  // because it may move the ACL, hence the acl_t* parameter.
  if (!found) {
    if (acl_create_entry(acl, &found) != 0 || acl_set_tag_type(found, ACL_GROUP) != 0 ||
        acl_set_qualifier(found, &gid) != 0) {
      FailPermissions(errno);
    }
  }
  acl_permset_t perms;
  // Clearing first makes the result exactly r-x, so an existing entry with write right loses it.
  if (acl_get_permset(found, &perms) != 0 || acl_clear_perms(perms) != 0 ||
      acl_add_perm(perms, ACL_READ) != 0 || acl_add_perm(perms, ACL_EXECUTE) != 0 ||
      acl_set_permset(found, perms) != 0) {
    FailPermissions(errno);
  }
  // The mask caps every named entry; recomputing it as the union of the group-class rights keeps
  // the new r-x from being cut off, and acl_valid rejects a malformed ACL before it is written.
  if (acl_calc_mask(acl) != 0) FailPermissions(errno);
  if (acl_valid(*acl) != 0) FailPermissions(errno);
}

// Escapes a value for a Desktop Entry key file: backslash, newline, tab and carriage return become
// two-character escapes, and only a leading space becomes \s. Example: the value " a\b" is written
// as "\sa\\b".
std::string EscapeKeyFileString(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// One Exec argument, always in double quotes, with the characters the quoting
// rules reserve escaped and "%" doubled (no field code is meant).
std::string QuoteExecArgument(const std::string& argument) {
  // Example: /opt/my app/run 5% gives "/opt/my app/run 5%%"; DesktopEntryText then passes this
  // through EscapeKeyFileString, so the backslash before a quote or dollar is itself doubled in
  // the file, as the two quoting layers need.
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Sets *ok from whether the stream opened; a file that opens but holds nothing gives "" with *ok
// true.
std::string ReadWholeFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::stringstream text;
  if (*ok) text << in.rdbuf();
  return text.str();
}

}  // namespace

void CreateDirectoryWithUsersAccess(const std::string& folder) {
  // The folders are made first; a failure after this point leaves them in place.
  if (!CreateDirectories(folder)) throw error::exception(error::kCreateDir, GetLastErrorText());
  const gid_t users = UsersGroup();

  // The access ACL gets the group first, so that an empty default ACL below starts as a copy
  // already holding the r-x entry.
  Acl access(acl_get_file(folder.c_str(), ACL_TYPE_ACCESS));
  if (!access.acl) FailPermissions(errno);
  GrantGroup(&access.acl, users);

  Acl inherited(acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT));
  if (!inherited.acl) FailPermissions(errno);
  if (acl_entries(inherited.acl) <= 0) {
    // No default ACL yet: it starts as the folder's own access ACL.
    acl_free(inherited.acl);
    inherited.acl = acl_dup(access.acl);
    if (!inherited.acl) FailPermissions(errno);
  }
  // For a copied default ACL this finds the entry made above and sets it to r-x again, changing
  // nothing.
  GrantGroup(&inherited.acl, users);

  // Nothing is written until both ACLs are built and validated, so an earlier failure leaves the
  // folder's rights as they were; the access ACL is written first, so a failing default write
  // leaves only the access change.
  if (acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, access.acl) != 0) FailPermissions(errno);
  if (acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, inherited.acl) != 0) FailPermissions(errno);
}

void CreateLink(const std::string& folder, const std::string& name, const std::string& icon) {
  // GetDesktopDir throws code 6 on failure, before any text is built.
  const std::string desktop = GetDesktopDir();
  const std::string link = JoinPath(desktop, name + kLinkExtension);
  const std::string text =
      internal::DesktopEntryText(name, JoinPath(folder, kLauncherExe), folder, icon);

  // Mode 0755 marks the entry executable; sync is false, and the temporary file plus rename means
  // an old link is replaced whole or not at all.
  const int code = internal::ReplaceFile(link, text, 0755, false);
  if (code != 0) FailLink(code);
}

void CopyFileOverwrite(const std::string& from, const std::string& to) {
  // The temporary copy goes in the folder of to, so the rename stays within one file system: "/f"
  // gives "/", "f" gives ".", "/a/b/f" gives "/a/b".
  const auto slash = to.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : to.substr(0, slash == 0 ? 1 : slash);
  std::string temp = JoinPath(dir, ".copy.XXXXXX");
  // mkostemp creates an empty, uniquely named file, reserving the name; it is closed at once and
  // uv_fs_copyfile, with no flags, overwrites it.
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return;
  close(fd);
  uv_fs_t req;
  const int rc = uv_fs_copyfile(nullptr, &req, from.c_str(), temp.c_str(), 0, nullptr);
  uv_fs_req_cleanup(&req);
  // Any failure of the copy or the rename removes the temporary file; nothing is reported to the
  // caller.
  if (rc < 0 || rename(temp.c_str(), to.c_str()) != 0) unlink(temp.c_str());
}

std::string GetApplicationPath() {
  char path[PATH_MAX];
  // readlink appends no NUL, so the string is built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    throw error::exception(error::kApplicationDir, "GetApplicationPath: " + GetLastErrorText());
  return std::string(path, static_cast<std::size_t>(n));
}

std::string NewUuidString() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted; the loop asks for the rest,
  // and any other error gives "".
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    got += static_cast<std::size_t>(n);
  }
  // Example: byte 6 of 0xA7 becomes 0x47 and byte 8 of 0xFF becomes 0xBF, so the 13th hex digit is
  // always 4 and the 17th is one of 8, 9, a, b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return internal::FormatUuid(bytes);
}

std::string GetWindowsUserName() {
  // Sized as in UsersGroup but tried once: any failure, a missing entry or an empty name falls
  // back to $USER, and to "" when that is unset.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd pwd;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pwd, &buffer[0], buffer.size(), &result) == 0 && result &&
      result->pw_name && *result->pw_name) {
    return result->pw_name;
  }
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::uint64_t GetAvailablePhysicalMemory() {
  // /proc/meminfo is read as key, number, unit triples; MemAvailable is given in kB, so 2048 gives
  // 2097152 bytes.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  // Without MemAvailable, free pages times page size is the estimate; either value unknown gives
  // 0.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0
             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
             : 0;
}

std::string GetWindowsProductName() {
  bool ok = false;
  // The second file is read only when the first cannot be opened; a readable /etc/os-release
  // without PRETTY_NAME is not looked past.
  std::string text = ReadWholeFile("/etc/os-release", &ok);
  if (!ok) text = ReadWholeFile("/usr/lib/os-release", &ok);
  // Code 10 matches the code of the Windows registry read, so callers see one code on both
  // systems.
  if (!ok) throw error::exception(error::kRegistry, "ProductName: " + GetLastErrorText());
  return internal::PrettyNameFromOsRelease(text);
}

namespace internal {

// Writes text to a new file beside path and renames it over path, returning 0 or the first errno
// met; on failure the temporary file is unlinked and path is untouched. Example: "x.desktop" gets
// the temporary name "x.desktop.XXXXXX" with the X's filled in.
int ReplaceFile(const std::string& path, const std::string& text, unsigned mode, bool sync) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return errno;
  int code = 0;
  std::size_t written = 0;
  while (written < text.size()) {
    // write may store only part of the buffer; the loop continues where it stopped and retries
    // after EINTR.
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so fchmod sets the wanted mode exactly, whatever the
  // umask.
  if (code == 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) code = errno;
  if (code == 0 && sync && fsync(fd) != 0) code = errno;
  // The descriptor is always closed; its error counts only when nothing failed before.
  if (close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) unlink(temp.c_str());
  return code;
}

std::string PrettyNameFromOsRelease(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  const std::string key = "PRETTY_NAME=";
  while (std::getline(in, line)) {
    // Only the first line that begins exactly with PRETTY_NAME= is used.
    if (line.compare(0, key.size(), key) != 0) continue;
    const std::string raw = line.substr(key.size());
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      // Quotes may open and close anywhere in the value, and a backslash outside single quotes
      // takes the next character literally. Example: PRETTY_NAME="My \"Box\" 2" gives My "Box" 2.
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
        value.push_back(raw[++i]);
      } else {
        value.push_back(c);
      }
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return "Linux";
}

std::string DesktopEntryText(const std::string& name, const std::string& target,
                             const std::string& folder, const std::string& icon) {
  // Icon appears only when icon is not empty; Terminal=false keeps the launcher from being started
  // in a terminal.
  std::string text = "[Desktop Entry]\nVersion=1.0\nType=Application\n";
  text += "Name=" + EscapeKeyFileString(name) + "\n";
  text += "Exec=" + EscapeKeyFileString(QuoteExecArgument(target)) + "\n";
  text += "Path=" + EscapeKeyFileString(folder) + "\n";
  if (!icon.empty()) text += "Icon=" + EscapeKeyFileString(icon) + "\n";
  text += "Terminal=false\n";
  return text;
}

}  // namespace internal

std::string GetLocalDateText() {
  const time_t now = time(nullptr);
  struct tm local {};
  // localtime_r gives years since 1900 and months from 0, so tm_mon 0 is passed as month 1 and
  // formatted "01"; a failure gives "".
  if (localtime_r(&now, &local) == nullptr) return "";
  return internal::FormatDateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace lzelvo_setup
