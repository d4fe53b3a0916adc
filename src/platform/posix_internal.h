// Pure helpers of the POSIX backend, exposed for its tests.
#pragma once

#include <string>
#include <vector>

namespace lzelvo_setup {
namespace internal {

// The mount points of a mount table in the format of /proc/self/mounts
// (device, mount point with \ooo escapes, type, options, ...), in table order,
// without pseudo and memory file systems (proc, sysfs, tmpfs, cgroup and the
// like), network file systems (nfs, cifs, sshfs and the like), and anything
// mounted below /proc, /sys, /dev, /run or /boot. Each mount point once.
std::vector<std::string> LocalMountPoints(const std::string& mounts_text);

// The PRETTY_NAME of an os-release text (quotes removed, shell escapes
// undone), or "Linux" when it has none, as os-release defines.
std::string PrettyNameFromOsRelease(const std::string& text);

// The Desktop Entry CreateLink writes: Type=Application, Name, Exec with the
// target quoted by the Desktop Entry rules (and "%" doubled), Path, Icon when
// not empty; values escaped as key-file strings.
std::string DesktopEntryText(const std::string& name, const std::string& target,
                             const std::string& folder, const std::string& icon);

// Replaces `path` with a file holding `text`: written to a new file beside it
// (mode `mode`, flushed to disk first when `sync`), then renamed over it, so
// a reader sees the old or the new content, never a part. Returns 0, or the
// errno of the failing step; the new file is removed then and `path` is left
// as it was.
int ReplaceFile(const std::string& path, const std::string& text, unsigned mode, bool sync);

}  // namespace internal
}  // namespace lzelvo_setup
