// The removal of the installed launcher without a window: what it will take
// away (the installed folder and its size), then the removal itself with its
// progress and its outcome. The wizard's uninstall page and the quiet
// removal (/S) both run it; what the user sees is theirs, through
// UninstallObserver. Nothing here logs the outcome: each caller reports it in
// its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/folders.h"

namespace lzelvo_setup {

// What a removal would take away.
struct RemovalPlan {
  // The installed launcher's folder ("InstallLocation" of the product entry);
  // empty when nothing is installed.
  std::string location;
  // Bytes of the files below `location` (links not followed, files that
  // cannot be read not counted); 0 for an empty location.
  std::uint64_t bytes = 0;
  // Why nothing is installed: the registry's error text when the entry or its
  // value cannot be read; empty otherwise.
  std::string nothing_reason;
};

// Receives the removal's progress. Calls come from the thread that runs
// RunUninstallSequence.
class UninstallObserver {
 public:
  virtual ~UninstallObserver() = default;
  // Share of the removal done, 0..100; never falls, ends with 100 when the
  // removal succeeds.
  virtual void OnProgress(float /*percent*/) {}
};

enum class UninstallOutcome {
  kRemoved,  // everything of the launcher is gone
  kFailed,   // `user_message` and `detail` say why; what went before stays gone
};

struct UninstallResult {
  UninstallOutcome outcome = UninstallOutcome::kFailed;
  int error_code = 0;
  std::string user_message;  // error::exception::UserMessage
  std::string detail;        // error::exception::what
};

// Where the removal gets what it needs. Defaults() gives the program's own:
// the product entry's "InstallLocation" (GetProductUninstallKey) and
// Uninstaller::Uninstall.
struct UninstallServices {
  // The installed folder; throws the program's error when it cannot be read.
  std::function<std::string()> read_location;
  // Removes everything of the launcher, reporting 0..100; throws the
  // program's error where it stops.
  std::function<void(const PercentCallback& progress)> remove;

  static UninstallServices Defaults();
};

// Reads the installed folder and sums up the size of its files, on the
// calling thread (a walk of the whole folder: not on the window's thread).
// Never throws: an unreadable entry is an empty plan with its reason.
RemovalPlan PlanRemoval(const UninstallServices& services);

// Runs the removal on the calling thread and returns how it ended. Never
// throws the program's error: a failure comes back as kFailed.
UninstallResult RunUninstallSequence(const UninstallServices& services,
                                     UninstallObserver& observer);

}  // namespace lzelvo_setup
