// The checks that keep every item of an archive below the destination
// folder. They judge names and link targets as text, with "/" and "\" both
// taken as separators (an archive made on either system may hold either),
// before anything is written; links already on disk along an item's path are
// the disk writer's part (it refuses to write through them).
#pragma once

#include <string>

namespace w7zip {
namespace internal {

// True when an item named `name` (separators "/" or "\") stays below the
// destination: not empty, not absolute, no drive or UNC prefix, no ".."
// component.
bool IsSafeItemPath(const std::string& name);
// True when a link item named `name` pointing to `target` resolves below the
// destination: `target` is relative (no root, drive or UNC prefix) and its
// ".." components, taken from the folder holding the link, never climb above
// the destination.
bool IsSafeLinkTarget(const std::string& name, const std::string& target);
// The key under which two item names land on the same file on a disk that
// ignores the case of ASCII letters.
std::string NameKey(const std::string& name);

}  // namespace internal
}  // namespace w7zip
