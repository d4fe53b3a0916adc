/*
 * Supplies the default services, built from the product's registry entry and the uninstaller, and
 * two calls that work with any services. PlanRemoval reads the install folder and sums the sizes
 * of its files. RunUninstallSequence runs the removal, passes each percentage to the observer, and
 * turns the program's error into a kFailed result. Only error::exception is caught.
 */
#include "flows/uninstall_sequence.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "install/uninstaller.h"
#include "platform/registry.h"

namespace lzelvo_setup {

UninstallServices UninstallServices::Defaults() {
  UninstallServices services;
  services.read_location = [] {
    return ReadRegistryString(GetProductUninstallKey(), "InstallLocation");
  };
  services.remove = [](const PercentCallback& progress) { Uninstaller::Uninstall(progress); };
  return services;
}

RemovalPlan PlanRemoval(const UninstallServices& services) {
  RemovalPlan plan;
  try {
    plan.location = services.read_location();
  } catch (const error::exception& e) {
    // An unreadable entry leaves location empty and bytes 0, and the walk is skipped.
    plan.nothing_reason = e.what();
    return plan;
  }
  if (plan.location.empty()) return plan;
  WalkDirectory(plan.location, [&plan](const std::string& folder, const DirectoryEntry& entry) {
    if (entry.kind != DirectoryEntry::Kind::kFile) return;
    std::error_code ignored;
    const auto size =
        std::filesystem::file_size(FileSystemPath(JoinPath(folder, entry.name)), ignored);
    // The non-throwing file_size overload lets an unreadable file add nothing instead of failing
    // the whole plan.
    if (!ignored) plan.bytes += static_cast<std::uint64_t>(size);
  });
  return plan;
}

UninstallResult RunUninstallSequence(const UninstallServices& services,
                                     UninstallObserver& observer) {
  UninstallResult result;
  try {
    services.remove([&observer](float percent) { observer.OnProgress(percent); });
    result.outcome = UninstallOutcome::kRemoved;
  } catch (const error::exception& e) {
    result.outcome = UninstallOutcome::kFailed;
    result.error_code = e.code;
    result.user_message = e.UserMessage();
    result.detail = e.what();
  }
  return result;
}

}  // namespace lzelvo_setup
