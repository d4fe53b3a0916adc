// The portable half of folders.h: text conversion, path joining, the folder
// chain, temporary folders, the libuv-based walk and removal of single names,
// and the test hook of the tree removal (whose backends are
// tree_removal_posix.cpp and tree_removal_win.cpp).
#include "platform/folders.h"

#include <uv.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/breadcrumbs.h"
#include "platform/system.h"
#include "platform/utf.h"

namespace lzelvo_setup {

namespace {

// One synchronous libuv request, cleaned up on every path.
struct FsRequest {
  uv_fs_t req{};
  ~FsRequest() { uv_fs_req_cleanup(&req); }
};

DirectoryEntry::Kind KindOf(const std::string& full, uv_dirent_type_t type) {
  switch (type) {
    case UV_DIRENT_FILE:
      return DirectoryEntry::Kind::kFile;
    case UV_DIRENT_DIR:
      return DirectoryEntry::Kind::kDirectory;
    case UV_DIRENT_UNKNOWN: {
      // Some file systems do not report the kind in the listing; ask without
      // following a link.
      FsRequest r;
      if (uv_fs_lstat(nullptr, &r.req, full.c_str(), nullptr) == 0) {
        const auto mode = r.req.statbuf.st_mode & S_IFMT;
        if (mode == S_IFREG) return DirectoryEntry::Kind::kFile;
        if (mode == S_IFDIR) return DirectoryEntry::Kind::kDirectory;
      }
      return DirectoryEntry::Kind::kOther;
    }
    default:
      return DirectoryEntry::Kind::kOther;
  }
}

}  // namespace

std::string JoinPath(const std::string& base, const std::string& name) {
  if (!base.empty() && base.back() == kPathSeparator) return base + name;
  return base + kPathSeparator + name;
}

std::string PathFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  if constexpr (sizeof(wchar_t) == 2) {
    std::u16string wide;
    if (!internal::Utf8ToUtf16(text, &wide)) throw std::range_error("bad conversion");
    out.assign(wide.begin(), wide.end());
  } else {
    std::u32string wide;
    if (!internal::Utf8ToUtf32(text, &wide)) throw std::range_error("bad conversion");
    out.assign(wide.begin(), wide.end());
  }
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  bool ok;
  if constexpr (sizeof(wchar_t) == 2) {
    ok = internal::Utf16ToUtf8(std::u16string(text.begin(), text.end()), &out);
  } else {
    std::u32string wide;
    wide.reserve(text.size());
    for (wchar_t c : text) wide.push_back(static_cast<char32_t>(c));
    ok = internal::Utf32ToUtf8(wide, &out);
  }
  if (!ok) throw std::range_error("bad conversion");
  return out;
}

std::string GetLauncherDataDir() {
  return JoinPath(JoinPath(GetLocalAppDataDir(), kPublisherDataDirName), kLauncherDataDirName);
}

std::string GetLauncherUserDir() { return JoinPath(GetLocalAppDataDir(), "zelvo-launcher"); }

std::string CreateTempDir() {
  const std::string templ = GetTempDir() + kTempDirTemplate;
  FsRequest r;
  const int rc = uv_fs_mkdtemp(nullptr, &r.req, templ.c_str(), nullptr);
  if (rc < 0) throw error::exception(error::kCreateTempDir, uv_strerror(rc));
  return r.req.path;
}

std::string GetStagingRoot() { return IsElevated() ? internal::AdminStagingRoot() : GetTempDir(); }

namespace {

// Six characters of a new UUID: a fresh name beside `base`.
std::string RandomSuffix() {
  std::string uuid = NewUuidString();
  std::string suffix;
  for (char c : uuid) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) suffix += c;
    if (suffix.size() == 6) break;
  }
  return suffix;
}

// Makes a new administrators-only folder at `first` (unless empty) or at
// `base` + six random characters, and checks what was made.
std::string NewAdminOnlyDirectory(const std::string& first, const std::string& base) {
  std::string made;
  if (!first.empty() && internal::CreateAdminOnlyDirectory(first)) made = first;
  for (int attempt = 0; made.empty() && attempt < 100; ++attempt) {
    const std::string path = base + RandomSuffix();
    if (internal::CreateAdminOnlyDirectory(path)) made = path;
  }
  if (made.empty()) {
    throw error::exception(error::kCreateTempDir, base + "XXXXXX: no free name");
  }
  if (!IsAdminOnlyDirectory(made)) {
    if (!internal::KeepsAccessLists(made)) {
      // Nothing can be kept away from other programs on such a file system;
      // refusing would only stop the setup.
      internal::PlatformBreadcrumb(
          "Utils", "Staging folder without an access list (the file system keeps none): " + made);
      return made;
    }
    RemoveEmptyDirectory(made);
    throw error::exception(error::kCreateTempDir,
                           made + ": made, but others than the administrators can change it");
  }
  return made;
}

}  // namespace

std::string CreateStagingDir() {
  if (!IsElevated()) return CreateTempDir();
  std::string base = GetStagingRoot() + kTempDirTemplate;
  base.resize(base.size() - 6);  // the template's "XXXXXX"
  return NewAdminOnlyDirectory("", base);
}

std::string MakeAdminOnlyDirectory(const std::string& path) {
  if (IsAdminOnlyDirectory(path)) return path;
  return NewAdminOnlyDirectory(path, path + "_");
}

void RemoveFile(const std::string& path) {
  FsRequest r;
  const int rc = uv_fs_unlink(nullptr, &r.req, path.c_str(), nullptr);
  if (rc < 0) throw error::exception(error::kRemoveFile, path + ": " + uv_strerror(rc));
}

void RemoveFileQuietly(const std::string& path) {
  try {
    std::error_code ignored;
    std::filesystem::remove(FileSystemPath(path), ignored);
  } catch (const std::exception&) {
    // A path that is not UTF-8 names no file of ours.
  }
}

void RemoveEmptyDirectory(const std::string& path) {
  FsRequest r;
  uv_fs_rmdir(nullptr, &r.req, path.c_str(), nullptr);
}

void WalkDirectory(const std::string& path, const DirectoryVisitor& visitor) {
  // The listing is read to its end before any entry is visited: a visitor
  // that throws would otherwise leave libuv's unread entries behind.
  std::vector<DirectoryEntry> entries;
  {
    FsRequest r;
    if (uv_fs_scandir(nullptr, &r.req, path.c_str(), 0, nullptr) < 0) return;
    uv_dirent_t dirent;
    while (uv_fs_scandir_next(&r.req, &dirent) != UV_EOF) {
      DirectoryEntry entry;
      entry.name = dirent.name;
      entry.kind = KindOf(JoinPath(path, entry.name), dirent.type);
      entries.push_back(std::move(entry));
    }
  }
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind == DirectoryEntry::Kind::kDirectory) {
      WalkDirectory(JoinPath(path, entry.name), visitor);
    }
    visitor(path, entry);
  }
}

namespace internal {

namespace {
RemovalHook& Hook() {
  static RemovalHook hook;
  return hook;
}
}  // namespace

void SetRemovalHook(RemovalHook hook) { Hook() = std::move(hook); }

void RemovalHookAt(RemovalPoint point, const std::string& path) {
  if (Hook()) Hook()(point, path);
}

void RemovalProgress::FileGone() {
  ++done_;
  if (progress_ && total_ > 0) {
    const float percent = static_cast<float>(done_) * 100.0f / static_cast<float>(total_);
    progress_(percent > 100.0f ? 100.0f : percent);
  }
}

void RemovalProgress::Finish() {
  if (progress_ && total_ == 0) progress_(100.0f);
}

std::vector<std::string> DirectoryChain(const std::string& path, PathStyle style) {
  std::vector<std::string> chain;
  if (path.empty()) return chain;
  const char sep = style == PathStyle::kWindows ? '\\' : '/';
  std::string rest = path;
  if (rest.back() != '/' && !(style == PathStyle::kWindows && rest.back() == '\\')) rest += sep;
  std::string prefix;
  while (!rest.empty()) {
    std::size_t cut = rest.find('/');
    if (cut == std::string::npos && style == PathStyle::kWindows) cut = rest.find('\\');
    if (cut == std::string::npos) break;
    prefix += rest.substr(0, cut);
    prefix += sep;
    rest.erase(0, cut + 1);
    if (style == PathStyle::kWindows) {
      if (prefix.size() == 3 && prefix[1] == ':') continue;  // drive root
    } else if (prefix.size() > 1 && prefix[prefix.size() - 2] == '/') {
      prefix.pop_back();  // "a//b": the empty part adds nothing
      continue;
    }
    chain.push_back(prefix);
  }
  return chain;
}

std::string PickMostFreeSpace(const std::vector<std::string>& candidates,
                              const std::function<std::uint64_t(const std::string&)>& free_space) {
  std::string best;
  std::uint64_t best_free = 0;
  for (const auto& candidate : candidates) {
    std::uint64_t free = 0;
    try {
      free = free_space(candidate);
    } catch (const error::exception&) {
      PlatformBreadcrumb("Utils", "DiskSpace check failed");
      continue;
    }
    if (free > best_free) {
      best = candidate;
      best_free = free;
    }
  }
  return best;
}

}  // namespace internal

}  // namespace lzelvo_setup
