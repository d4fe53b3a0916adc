/*
 * Implements the installer parts and the pair of functions that save and restore the product entry
 * for the journal. Install chains the parts: stop the launcher, probe for an existing "Version" to
 * mark an upgrade, unpack, write the entry, then optionally create the link, filling an
 * InstallReport as each stage is reached. WriteEntry walks kEntryValues in order, so "Version" is
 * the last value written. SnapshotEntry records exactly the listed values, and RestoreEntry writes
 * or deletes only those, so values outside the list are left alone.
 */
#include "install/installer.h"

#include <exception>

#include "archive/w7zip.h"
#include "base/build_constants.h"
#include "base/error.h"
#include "install/uninstaller.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

std::string UninstallCommand(const std::string& folder) {
  // Quoting::kAlways quotes even a path without blanks, so the entry's command form does not
  // depend on the folder name.
  return QuoteCommandLineArgument(JoinPath(folder, kUninstallerExe), Quoting::kAlways);
}

std::string QuietUninstallCommand(const std::string& folder) {
  return UninstallCommand(folder) + " " + kQuietSwitch;
}

std::uint32_t EstimatedSizeKb(std::uint64_t bytes) {
  // Division rounds up: 1025 bytes give 1 + 1 = 2 KB, 1024 gives 1, and 0 gives 0. Above the
  // largest DWORD, the value is clamped: 2^42 bytes give 2^32 KB, which becomes 0xFFFFFFFF.
  const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

EntrySnapshot SnapshotEntry(const std::vector<EntryValue>& values) {
  EntrySnapshot snapshot;
  const std::string key = GetProductUninstallKey();
  // Values are read only when the key exists; otherwise every value stays absent.
  snapshot.key_existed = RegistryKeyExists(key);
  for (const EntryValue& value : values) {
    EntrySnapshot::Value saved;
    saved.name = value.name;
    saved.type = value.type;
    if (snapshot.key_existed) {
      try {
        // A failed read is swallowed, leaving data empty, which RestoreEntry later treats as
        // absent. The type is copied from the list, not read from the registry.
        saved.data = ReadRegistryValue(key, value.name);
      } catch (const error::exception&) {
      }
    }
    snapshot.values.push_back(std::move(saved));
  }
  return snapshot;
}

void RestoreEntry(const EntrySnapshot& snapshot) {
  const std::string key = GetProductUninstallKey();
  if (!snapshot.key_existed) {
    // The existence check makes a second restore of an entry that never existed do nothing.
    if (RegistryKeyExists(key)) DeleteProductUninstallKey();
    return;
  }
  // Only the values in the snapshot are touched; other values of the key, such as one an older
  // installation added, stay.
  for (const EntrySnapshot::Value& value : snapshot.values) {
    if (value.data) {
      WriteRegistryValue(key, value.type, value.name, value.data->data(), value.data->size());
    } else {
      DeleteRegistryValue(key, value.name);
    }
  }
}

void Installer::KillLauncherProcess() {
  try {
    KillProcess(kLauncherExe);
  } catch (const std::exception& e) {
    // Reported as an error event rather than a breadcrumb, and swallowed so the install continues.
    sentry().event_writer("Installer") << "KillLauncherProcess error: " << e.what();
  }
}

std::uint64_t Installer::Unpack(const std::string& archive, const std::string& folder,
                                const CancelToken& cancel, const PercentCallback& progress,
                                const BytesCallback& bytes_progress) {
  std::uint64_t unpacked_bytes = 0;
  try {
    sentry().breadcrumb_writer("Installer") << "Uncompress";
    w7zip::Extract(
        archive, folder,
        [&progress, &bytes_progress, &unpacked_bytes](uint64_t total, uint64_t completed) {
          // Keeps the latest total the engine announced; if no report arrives, the return value is
          // 0.
          unpacked_bytes = total;
          if (bytes_progress) bytes_progress(completed, total);
          if (!progress) return;
          // An archive of empty files announces 0 bytes and is complete once
          // its single report arrives.
          progress(total == 0 ? 100.0f
                              : static_cast<float>(completed) * 100.0f / static_cast<float>(total));
        },
        [&cancel] { return cancel.IsCancelled(); });
  } catch (const std::exception& e) {
    // Any engine failure, including a missing archive, becomes kInstaller carrying the engine's
    // text.
    throw error::exception(error::kInstaller, e.what());
  }
  // A cancel returns normally; the caller checks the token itself.
  if (cancel.IsCancelled()) sentry().breadcrumb_writer("Installer") << "Cancelled";
  return unpacked_bytes;
}

void Installer::WriteEntry(const std::string& folder, const std::string& version,
                           std::uint64_t unpacked_bytes) {
  const std::string key = GetProductUninstallKey();
  sentry().breadcrumb_writer("Installer") << "Add to " << key;
  CreateProductUninstallKey();
  const std::uint32_t size_kb = EstimatedSizeKb(unpacked_bytes);
  // Little-endian DWORD: a size_kb of 0x01020304 becomes {4, 3, 2, 1}, and 5 becomes {5, 0, 0, 0}.
  const std::uint8_t size_bytes[4] = {static_cast<std::uint8_t>(size_kb & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 8) & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 16) & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 24) & 0xFF)};
  const std::string today = GetLocalDateText();
  // In the order of kEntryValues; a value of the list without content here
  // (no date known) is left as it is.
  for (const EntryValue& value : kEntryValues) {
    const std::string name = value.name;
    if (name == "DisplayName") {
      WriteRegistryString(key, name, kProductName);
    } else if (name == "DisplayIcon") {
      WriteRegistryString(key, name, JoinPath(folder, kLauncherExe));
    } else if (name == "InstallLocation") {
      WriteRegistryString(key, name, folder);
    } else if (name == "NoModify" || name == "NoRepair") {
      WriteRegistryFlag(key, name);
    } else if (name == "Publisher") {
      WriteRegistryString(key, name, "Zelvo");
    } else if (name == "UninstallString") {
      WriteRegistryString(key, name, UninstallCommand(folder));
    } else if (name == "QuietUninstallString") {
      WriteRegistryString(key, name, QuietUninstallCommand(folder));
    } else if (name == "DisplayVersion" || name == "Version") {
      WriteRegistryString(key, name, version);
    } else if (name == "EstimatedSize") {
      WriteRegistryValue(key, kRegistryDword, name, size_bytes, sizeof size_bytes);
    } else if (name == "InstallDate") {
      if (!today.empty()) WriteRegistryString(key, name, today);
    }
  }
}

void Installer::CreateLauncherLink(const std::string& folder) {
  sentry().breadcrumb_writer("Installer") << "CreateLauncherLink";
  CreateLink(folder, TextTable::Get(TextTitle));
}

void Installer::Install(const std::string& archive, const std::string& version,
                        const std::string& folder, bool create_link,
                        const PercentCallback& progress, InstallReport* report,
                        const BytesCallback& bytes_progress, const CancelToken* cancel) {
  InstallReport local;
  // The report is reset, so a report reused across calls keeps no flags from the previous call.
  InstallReport& made = report != nullptr ? *report : local;
  made = InstallReport();
  sentry().breadcrumb_writer("Installer") << "Install: " << archive << ", " << folder << ", "
                                          << ", " << (create_link ? 1 : 0);
  KillLauncherProcess();
  try {
    // The read serves only as a probe: it throws when there is no "Version", and that leaves
    // upgrade false.
    ReadRegistryString(GetProductUninstallKey(), "Version");
    made.upgrade = true;
  } catch (const error::exception&) {
    // No installation registered (or only the setup's parameters).
  }
  // A default token that is never cancelled stands in when the caller passes none.
  const CancelToken never;
  const CancelToken& token = cancel != nullptr ? *cancel : never;
  const std::uint64_t unpacked_bytes = Unpack(archive, folder, token, progress, bytes_progress);
  // After a cancel, neither the entry nor the link is made, and the report's flags stay false.
  if (token.IsCancelled()) return;
  // Set before WriteEntry, so a failure partway through still reports that values may have been
  // written.
  made.entry_written = true;
  WriteEntry(folder, version, unpacked_bytes);
  if (create_link) {
    // Checked before creating, so link_created is true only for a link that was not there before.
    const bool existed = FileExists(LauncherLinkPath());
    CreateLauncherLink(folder);
    made.link_created = !existed;
  }
  // Reached only when no part threw and no cancel happened.
  made.completed = true;
}

}  // namespace lzelvo_setup
