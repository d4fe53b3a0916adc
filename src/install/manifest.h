// The installation's manifest: the list of every file and folder the
// launcher's archive put into the launcher folder, with each file's size and
// CRC32 as the archive's directory gives them. It is written when an install
// or an upgrade completes; an upgrade reads the old one to know which files
// of the folder were the old version's (and so go) and which the launcher
// wrote itself (and so stay); Repair checks the installed files against it.
//
// Where it lives: inside the launcher folder, as kManifestFileName. The
// manifest describes the folder's files, so it travels with them: an upgrade
// writes the new manifest into the staging folder, and the swap that puts the
// new version in place carries it over in the same rename, so the folder and
// its manifest never disagree, whatever moment a kill comes at. It is found
// from the entry's "InstallLocation" alone (by any user, elevated or not, as
// Repair and the uninstaller are), and it goes with the folder when the
// folder is removed. The launcher data folder, per user and removed on its
// own, would lose it or outlive the folder.
//
// Format (UTF-8 JSON, one object; written by WriteManifest, never by hand):
//   {
//     "format": 1,
//     "version": "3.2.0",
//     "files": [
//       {"path": "launcherzelvo.exe", "size": 1234, "crc32": "89abcdef"},
//       {"path": "data/payload.bin", "size": 0, "crc32": "00000000"},
//       ...
//     ],
//     "folders": ["data", ...]
//   }
// "path" is relative to the launcher folder with "/" between its parts on
// every system, exactly as the archive names the item (no "", ".", ".."
// part, no root, no drive); "size" is the unpacked byte count; "crc32" is
// eight lower-case hexadecimal digits, absent when the archive's directory
// recorded none (then only the size can be checked). Files and folders come
// in the archive's order. A "format" other than 1 reads as damaged; fields
// this version does not know are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzelvo_setup {

// The manifest's file name inside the launcher folder.
inline constexpr char kManifestFileName[] = "setup_manifest.json";

struct ManifestFile {
  std::string path;  // relative, "/" between parts, UTF-8
  std::uint64_t size = 0;
  bool has_crc32 = false;
  std::uint32_t crc32 = 0;
};

struct Manifest {
  std::string version;  // the descriptor's version this folder holds
  std::vector<ManifestFile> files;
  std::vector<std::string> folders;  // relative, "/" between parts
};

// The manifest of the launcher folder `launcher_dir`: JoinPath(launcher_dir,
// kManifestFileName).
std::string ManifestPath(const std::string& launcher_dir);

// The manifest of what `archive` (a 7z archive) unpacks to, for `version`:
// its files and folders, each file's size and CRC32 from the archive's
// directory (no data is decoded). When the directory gives no CRC for a file
// with data, and `unpacked_dir` is not empty, the CRC is computed from that
// file in `unpacked_dir` (the folder the archive was just unpacked into).
// Links in the archive are not listed. Throws code 17 (kInstaller) with the
// archive engine's text when the directory cannot be read.
Manifest ManifestOfArchive(const std::string& archive, const std::string& version,
                           const std::string& unpacked_dir = "");

// Writes `manifest` as ManifestPath(launcher_dir), atomically
// (WriteFileAtomically): a reader or the next run finds the previous
// manifest or this one, never a part. Throws code 2 (kFileOpen) with the path
// and the system's text; the previous manifest then stays.
void WriteManifest(const std::string& launcher_dir, const Manifest& manifest);

enum class ManifestState {
  kRead,     // read and valid
  kAbsent,   // no manifest: an installation made before manifests existed,
             // or none at all
  kDamaged,  // present but unreadable, not JSON, another format, or an
             // entry that is not valid (a path leaving the folder, a size
             // that is not a number, a CRC that is not eight hex digits)
};

struct ManifestReading {
  ManifestState state = ManifestState::kAbsent;
  Manifest manifest;    // only with kRead
  std::string problem;  // with kDamaged: what is wrong, for the log
};

// Reads the manifest of `launcher_dir`. Never throws: every failure is
// kAbsent (nothing of that name) or kDamaged.
ManifestReading ReadManifest(const std::string& launcher_dir);

// The file on disk for a manifest path: its parts joined to `launcher_dir`
// with the platform's separator.
std::string InstalledPath(const std::string& launcher_dir, const std::string& relative);

// What one installed file looks like next to its manifest entry.
enum class FileCheck {
  kIntact,       // the size and (when recorded) the CRC32 match
  kMissing,      // no such file (or a folder or something else in its place)
  kSizeDiffers,  // another size; the content is not read
  kCrcDiffers,   // the size matches, the CRC32 does not
  kUnreadable,   // present, but its content cannot be read (no access, a
                 // file another program locks); Repair treats it as damaged
};

// Checks one file of `launcher_dir` against `file`: its size first (without
// reading it), then, when the size matches and a CRC32 is recorded, the
// CRC32 of its whole content. Never throws.
FileCheck VerifyInstalledFile(const std::string& launcher_dir, const ManifestFile& file);

// The key under which two manifest paths name the same file on this system:
// Windows ignores the case of ASCII letters in names, POSIX does not.
std::string ManifestPathKey(const std::string& relative);

}  // namespace lzelvo_setup
