// Verify and repair of the installed launcher, without a window: every file
// of the installation's manifest is checked (its size, then its CRC32), and
// the missing or damaged ones are unpacked again from the archive of the
// installed version and put in place; nothing else in the launcher folder
// is touched, and an intact installation is left exactly as it was (no
// request is made for it when its manifest is there).
//
// Only the archive's blocks that hold the damaged files are fetched, as byte
// ranges found through the archive's directory (its start header and
// directory first, as the unpacking while downloading does); a server that
// serves no byte ranges gets one download of the whole archive. Each
// repaired file is unpacked into the run's temporary folder, checked
// against its manifest entry, then copied over the damaged one (beside it,
// then renamed over it, where the system allows) and checked again where it
// lies. A file is never written through a link or junction that leads out
// of the launcher folder.
//
// An installation without a manifest (made before manifests existed), or
// with a damaged one, is checked against the archive's own directory, which
// is fetched first then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "flows/install_sequence.h"

namespace lzelvo_setup {

enum class RepairPhase {
  kChecking,   // the installed files against the manifest, 0..100
  kFetching,   // the archive's directory and blocks (or the whole archive)
  kRepairing,  // unpacking the damaged files and putting them in place
};

// Receives the repair's progress, from the thread running it (a transfer's
// progress from the HTTP worker's thread); implementations hand over to
// their own thread.
class RepairObserver {
 public:
  virtual ~RepairObserver() = default;
  virtual void OnPhase(RepairPhase /*phase*/) {}
  // Share of the current phase, 0..100; never falls within one phase.
  virtual void OnProgress(float /*percent*/) {}
  // false: the connection is lost and the whole archive's download waits for
  // it; true: it is back.
  virtual void OnConnectionChanged(bool /*connected*/) {}
};

enum class RepairOutcome {
  kIntact,     // every file matched: nothing was changed
  kRepaired,   // every damaged file was rewritten and checks now
  kCancelled,  // stopped; the files repaired before stay repaired
  kFailed,     // error_code, user_message and detail say why
};

struct RepairResult {
  RepairOutcome outcome = RepairOutcome::kFailed;
  std::size_t checked = 0;   // files checked
  std::size_t damaged = 0;   // of them missing or damaged
  std::size_t repaired = 0;  // of them rewritten and checked again
  // Bytes of the archive fetched: start header, directory and blocks, or
  // the whole archive when the server serves no byte ranges.
  std::uint64_t archive_bytes_fetched = 0;
  bool whole_archive = false;  // the server served no byte ranges
  int error_code = 0;
  std::string user_message;  // error::exception::UserMessage
  std::string detail;        // error::exception::what
};

// Runs one repair of the installation the product entry names
// ("InstallLocation", "Version") on the calling thread. Uses `services`'s
// HTTP client, downloader settings and (for the whole archive) nothing of
// its download folder: what it fetches goes into a temporary folder of its
// own (CreateOwnedTempDir), removed at the end. `cancelled` (may be empty)
// is asked between files and between requests, and ends a download of the
// whole archive. Never throws the program's error; failures come back as
// kFailed, among them:
//   - code 10 when the entry or its values are missing;
//   - code 3 (kInvalidDescriptor) with the detail "the descriptor offers
//     <version>, not the installed <version>" when a new version came out
//     meanwhile;
//   - the download's codes (1, 16) and the archive's (17);
//   - code 15 naming a file that another program holds (Windows), and code
//     12 naming a file that would be written through a link out of the
//     folder; the other files are repaired first.
RepairResult RunRepairSequence(const InstallServices& services, RepairObserver& observer,
                               const std::function<bool()>& cancelled = {});

}  // namespace lzelvo_setup
