#include "archive/path_safety.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/string_util.h"

namespace w7zip {
namespace internal {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// A root ("/x", "\x", "\\server\share"), or a drive prefix ("C:", "C:x").
bool HasRootOrDrive(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  const char c = path.size() >= 2 ? path[0] : '\0';
  return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
}

}  // namespace

bool IsSafeItemPath(const std::string& name) {
  if (name.empty() || HasRootOrDrive(name)) return false;
  for (const std::string& part : SplitPath(name)) {
    if (part == "..") return false;
  }
  return true;
}

bool IsSafeLinkTarget(const std::string& name, const std::string& target) {
  if (!IsSafeItemPath(name) || target.empty() || HasRootOrDrive(target)) return false;
  // Depth of the folder that holds the link, below the destination.
  std::vector<std::string> folder;
  for (const std::string& part : SplitPath(name)) {
    if (!part.empty() && part != ".") folder.push_back(part);
  }
  if (folder.empty()) return false;
  folder.pop_back();
  size_t depth = folder.size();
  for (const std::string& part : SplitPath(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::string NameKey(const std::string& name) {
  // ASCII only: the bytes of a UTF-8 name stay as they are in any locale.
  return lzelvo_setup::ToLowerAscii(name);
}

}  // namespace internal
}  // namespace w7zip
