// The installer's parts: unpacking a downloaded launcher distribution,
// registering it in the list of installed programs, the desktop link, and
// stopping a running launcher. The install sequence runs them as steps, each
// with its undo (flows/install_sequence.h, install/install_journal.h);
// Installer::Install runs them one after the other in place, for callers
// without an undo of their own. Everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel_token.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace lzelvo_setup {

// One value of the product entry.
struct EntryValue {
  const char* name;
  RegistryType type;
};

// Every value an installation writes to the product entry, in the order
// Installer::WriteEntry writes them ("Version" last). The one list: the
// install sequence saves and puts back exactly these around its entry step.
inline constexpr EntryValue kEntryValues[] = {
    {"DisplayName", kRegistryString},     {"DisplayIcon", kRegistryString},
    {"InstallLocation", kRegistryString}, {"NoModify", kRegistryDword},
    {"NoRepair", kRegistryDword},         {"Publisher", kRegistryString},
    {"UninstallString", kRegistryString}, {"QuietUninstallString", kRegistryString},
    {"DisplayVersion", kRegistryString},  {"EstimatedSize", kRegistryDword},
    {"InstallDate", kRegistryString},     {"Version", kRegistryString},
};

// What one Installer::Install call made, filled in as it goes.
struct InstallReport {
  // The entry held a "Version" before the call.
  bool upgrade = false;
  // The call wrote values to the product entry.
  bool entry_written = false;
  // The desktop link did not exist before and the call created it.
  bool link_created = false;
  // Unpacked, linked (when asked) and registered with its "Version".
  bool completed = false;
};

// The unpacked bytes done of the total, as the unpacking goes.
using BytesCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The values of the product entry at one moment, so they can be put back.
struct EntrySnapshot {
  bool key_existed = false;
  struct Value {
    std::string name;
    RegistryType type = kRegistryString;
    std::optional<std::vector<std::uint8_t>> data;  // none: the value was absent
  };
  std::vector<Value> values;
};

// Reads `values` of the product entry (GetProductUninstallKey) as they are
// now. Never throws: a value that cannot be read counts as absent.
EntrySnapshot SnapshotEntry(const std::vector<EntryValue>& values);

// Puts the product entry back as `snapshot` saw it: each value written back
// with its old bytes, or deleted when it was absent; when the entry did not
// exist at all it is deleted (DeleteProductUninstallKey, with the keys above
// it that were made for it). Running it twice changes nothing more. Throws
// code 10 from the registry.
void RestoreEntry(const EntrySnapshot& snapshot);

class Installer {
 public:
  // Unpacks `archive` (a 7z distribution) into `folder` (created with its
  // parents when missing), replacing files of the same names, and returns
  // the unpacked size in bytes. Reports 0..100 to `progress` (100 at once for
  // an archive of empty files only) and the bytes written of the total to
  // `bytes_progress`; both may be empty. Breadcrumb "Uncompress"
  // ("Installer"). A cancel of `cancel` stops it between blocks: it returns
  // normally then, leaving the files written so far (the caller sees the
  // token). Throws code 17 (kInstaller) with the engine's text (for example
  // "<item>: CRC Failed: CRC Failed"); what was written before stays.
  static std::uint64_t Unpack(const std::string& archive, const std::string& folder,
                              const CancelToken& cancel, const PercentCallback& progress,
                              const BytesCallback& bytes_progress = {});

  // Writes kEntryValues to the product entry for the installation of
  // `version` in `folder` of `unpacked_bytes` (created through
  // CreateProductUninstallKey, which records keys above it that it makes):
  // DisplayName, DisplayIcon (the launcher), InstallLocation, NoModify,
  // NoRepair, Publisher, UninstallString (the uninstaller's path in double
  // quotes, so that a blank in the folder cannot change which program the
  // system starts), QuietUninstallString, DisplayVersion, EstimatedSize (a
  // DWORD: KB rounded up), InstallDate (today, "yyyymmdd") and "Version"
  // last: an entry with a "Version" always describes a complete
  // installation, which is what "already installed" relies on. Breadcrumb
  // "Add to <key>". Throws code 10; the values written before stay.
  static void WriteEntry(const std::string& folder, const std::string& version,
                         std::uint64_t unpacked_bytes);

  // Creates (or replaces) the desktop link named after "TextTitle" to the
  // launcher in `folder`. Breadcrumb "CreateLauncherLink". Throws code 13
  // (or 6 when the desktop is unknown).
  static void CreateLauncherLink(const std::string& folder);

  // Installs in place, without an undo: breadcrumb "Install: <archive>,
  // <folder>, , <1|0>" ("Installer"), KillLauncherProcess, Unpack into
  // `folder`, CreateLauncherLink (with `create_link`), WriteEntry. A cancel
  // of `cancel` (may be null) during the unpacking returns normally without
  // the link and the entry. Throws as the parts do; `report` (may be null)
  // says what was made, also when it throws.
  static void Install(const std::string& archive, const std::string& version,
                      const std::string& folder, bool create_link, const PercentCallback& progress,
                      InstallReport* report = nullptr, const BytesCallback& bytes_progress = {},
                      const CancelToken* cancel = nullptr);

  // Ends every process named kLauncherExe. A std::exception from that is
  // sent as the error event "KillLauncherProcess error: <text>" of
  // "Installer"; never throws.
  static void KillLauncherProcess();
};

// The UninstallString of an installation in `folder`: the quoted path of
// kUninstallerExe in it.
std::string UninstallCommand(const std::string& folder);

// The QuietUninstallString: UninstallCommand + " " + kQuietSwitch, the
// uninstaller's removal without a window.
std::string QuietUninstallCommand(const std::string& folder);

// An entry's "EstimatedSize" for `bytes`: kilobytes rounded up, at most the
// largest DWORD.
std::uint32_t EstimatedSizeKb(std::uint64_t bytes);

}  // namespace lzelvo_setup
