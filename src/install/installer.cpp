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

std::atomic<bool> g_installCancelled{false};

std::string UninstallCommand(const std::string& folder) {
  return QuoteCommandLineArgument(JoinPath(folder, kUninstallerExe), Quoting::kAlways);
}

std::string QuietUninstallCommand(const std::string& folder) {
  return UninstallCommand(folder) + " " + kQuietSwitch;
}

std::uint32_t EstimatedSizeKb(std::uint64_t bytes) {
  const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

void Installer::KillLauncherProcess() {
  try {
    KillProcess(kLauncherExe);
  } catch (const std::exception& e) {
    sentry().event_writer("Installer") << "KillLauncherProcess error: " << e.what();
  }
}

void Installer::Install(const std::string& archive, const std::string& version,
                        const std::string& folder, bool create_link,
                        const PercentCallback& progress, InstallReport* report,
                        const std::function<void(std::uint64_t, std::uint64_t)>& bytes_progress) {
  InstallReport local;
  InstallReport& made = report != nullptr ? *report : local;
  made = InstallReport();
  sentry().breadcrumb_writer("Installer") << "Install: " << archive << ", " << folder << ", "
                                          << ", " << (create_link ? 1 : 0);
  KillLauncherProcess();
  g_installCancelled = false;

  const std::string key = GetProductUninstallKey();
  try {
    ReadRegistryString(key, "Version");
    made.upgrade = true;
  } catch (const error::exception&) {
    // No installation registered (or only the setup's parameters).
  }
  auto write_entry = [&] {
    sentry().breadcrumb_writer("Installer") << "Add to " << key;
    made.entry_written = true;
    CreateProductUninstallKey();
    WriteRegistryString(key, "DisplayName", kProductName);
    WriteRegistryString(key, "DisplayIcon", JoinPath(folder, kLauncherExe));
    WriteRegistryString(key, "InstallLocation", folder);
    WriteRegistryFlag(key, "NoModify");
    WriteRegistryFlag(key, "NoRepair");
    WriteRegistryString(key, "Publisher", "Zelvo");
    WriteRegistryString(key, "UninstallString", UninstallCommand(folder));
    WriteRegistryString(key, "QuietUninstallString", QuietUninstallCommand(folder));
  };
  // A new installation is registered before its files arrive, so that the
  // uninstaller finds a folder that a kill left half filled.
  if (!made.upgrade) write_entry();

  std::uint64_t unpacked_bytes = 0;
  try {
    sentry().breadcrumb_writer("Installer") << "Uncompress";
    w7zip::Extract(
        archive, folder,
        [&progress, &bytes_progress, &unpacked_bytes](uint64_t total, uint64_t completed) {
          unpacked_bytes = total;
          if (bytes_progress) bytes_progress(completed, total);
          if (!progress) return;
          // An archive of empty files announces 0 bytes and is complete once
          // its single report arrives.
          progress(total == 0 ? 100.0f
                              : static_cast<float>(completed) * 100.0f / static_cast<float>(total));
        },
        [] { return g_installCancelled.load(); });
  } catch (const std::exception& e) {
    throw error::exception(error::kInstaller, e.what());
  }
  if (g_installCancelled) {
    sentry().breadcrumb_writer("Installer") << "Cancelled";
    return;
  }

  if (create_link) {
    const std::string link = LauncherLinkPath();
    const bool existed = FileExists(link);
    sentry().breadcrumb_writer("Installer") << "CreateLauncherLink";
    CreateLink(folder, TextTable::Get(TextTitle));
    made.link_created = !existed;
  }
  if (g_installCancelled) {
    sentry().breadcrumb_writer("Installer") << "Cancelled";
    return;
  }

  if (made.upgrade) write_entry();
  WriteRegistryString(key, "DisplayVersion", version);
  const std::uint32_t size_kb = EstimatedSizeKb(unpacked_bytes);
  const std::uint8_t size_bytes[4] = {static_cast<std::uint8_t>(size_kb & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 8) & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 16) & 0xFF),
                                      static_cast<std::uint8_t>((size_kb >> 24) & 0xFF)};
  WriteRegistryValue(key, kRegistryDword, "EstimatedSize", size_bytes, sizeof size_bytes);
  const std::string today = GetLocalDateText();
  if (!today.empty()) WriteRegistryString(key, "InstallDate", today);
  WriteRegistryString(key, "Version", version);
  made.completed = true;
}

}  // namespace lzelvo_setup
