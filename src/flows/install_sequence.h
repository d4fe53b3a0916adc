// One installation attempt without a window: the game list, the temporary
// folder, the setup descriptor, the version check, the space check, the
// download, the installation's steps and the agent. The wizard and the engine
// driver both run it; what the user sees is theirs, through InstallObserver.
//
// The installation is a list of steps, each with its undo beside it, run in
// order and undone in reverse order after a cancel or a failure:
//   temporary folder   removed (always, at the end of the attempt)
//   launcher folder    removed, when this attempt made it (it did not exist
//                      or was empty before, see PrepareLauncherDir)
//   staging            the archive unpacked into a folder beside the launcher
//                      folder (StagingFolderFor), checked against the
//                      archive's directory, with its manifest; removed
//   swap               the staged version takes the launcher folder's place
//                      in a few renames (install/folder_swap.h); swapped back
//   entry values       the product entry (kEntryValues and the setup's
//                      parameters); every value put back as it was
//   link               the desktop link; put back as it was, or removed
//   settings           the launcher's settings file; put back, or removed
//   (commit)           the previous version's folder removed
//   agent              started; nothing to undo, the installation is complete
// Each step records its undo in the install journal (install/install_journal.h)
// before it acts, so a kill at any point is undone (or, after the commit,
// finished) when the setup or the uninstaller starts next. Until the swap the
// installed launcher folder is not touched; after a cancel, a failure or a
// kill the old installation is there byte for byte, with its entry, its link
// and its settings.
//
// The archive is unpacked while it downloads when the server serves byte
// ranges (see InstallServices::unpack_while_downloading); the unpacking never
// finishes before the whole archive is checked, and an archive that fails its
// check ends the attempt as a failure like any other. The partial archive in
// the per-user download folder stays for the next attempt to resume from.
// A cancel is never reported as a failure, whatever step it interrupts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/cancel_token.h"
#include "flows/install_folders.h"
#include "net/downloader.h"

namespace lzelvo_setup {

// What the user chose on the start page.
struct InstallChoices {
  std::string launcher_dir;
  std::string games_dir;
  bool launcher_link = true;  // desktop link of the launcher
  bool game_link = true;      // asks the agent for the game's link
  bool auto_play = false;
  // The launcher folder is this attempt's own (PrepareLauncherDir): it may be
  // removed when the attempt is cancelled or fails.
  bool owns_launcher_dir = false;
};

// The phases of an attempt, as the observer learns them.
enum class InstallPhase {
  kPreparing,    // game list, temporary folder, descriptor, version, space
  kDownloading,  // the archive, 0..100 through OnDownloadProgress
  kInstalling,   // unpacking, 0..100 through OnInstallProgress
  kFinishing,    // settings and the agent
  kCleaningUp,   // undoing this attempt after a cancel or a failure
};

// Receives the attempt's progress. Every call may come from a thread other
// than the one running the sequence (the download's progress comes from the
// HTTP worker's thread); implementations hand over to their own thread.
class InstallObserver {
 public:
  virtual ~InstallObserver() = default;
  virtual void OnPhase(InstallPhase /*phase*/) {}
  // Share of the archive on disk, 0..100; never falls within one download.
  virtual void OnDownloadProgress(float /*percent*/) {}
  // Share of the unpacking, 0..100.
  virtual void OnInstallProgress(float /*percent*/) {}
  // Bytes done of the total of a phase: kDownloading counts archive bytes on disk
  // of the archive's size; kInstalling counts bytes written of the unpacked size.
  // Never falls within one phase of one attempt. Called at most every few ms.
  virtual void OnBytesProgress(InstallPhase /*phase*/, std::uint64_t /*done*/,
                               std::uint64_t /*total*/) {}
  // false: the connection is lost and the download waits for it; true: it is
  // back and the download goes on.
  virtual void OnConnectionChanged(bool /*connected*/) {}
};

enum class InstallOutcome {
  kInstalled,         // complete, the agent started
  kCancelled,         // cancelled; this attempt's traces removed
  kAlreadyInstalled,  // the descriptor's version is the installed one
  kFailed,            // `error_code`, `user_message` and `detail` say why
};

struct InstallResult {
  InstallOutcome outcome = InstallOutcome::kFailed;
  int error_code = 0;
  std::string user_message;  // error::exception::UserMessage
  std::string detail;        // error::exception::what
};

// Where the attempt gets what it needs. Defaults() gives the program's own:
// the process-wide InstallHttpWorker, the build's addresses, the per-user
// download folder, analytics events of the process-wide sender replaced by
// `send_event`, and StartProcess for the agent.
struct InstallServices {
  HttpWorker* worker = nullptr;
  DownloaderSettings downloader;
  // The per-user folder of partial archives; empty: DefaultDownloadDir().
  std::string download_dir;
  // Analytics events ("launcher-install-start", "-finish", the connection
  // events); may be empty.
  std::function<void(const std::string& event)> send_event;
  // Starts the agent: (working folder, command line). Empty: StartProcess.
  std::function<void(const std::string& folder, const std::string& command)> start_agent;
  // Free bytes on the drive of a path. Empty: GetFreeSpace.
  std::function<std::uint64_t(const std::string& path)> free_space;
  // Unpack the archive while it downloads when the server serves byte
  // ranges (the archive's directory, at its end, is fetched first); the
  // progress then runs once over both, the download filling the first half
  // of OnDownloadProgress and OnInstallProgress together with the unpacking.
  // false: download first, then unpack.
  bool unpack_while_downloading = true;
  // The attempt's cancel, passed down to the download, the unpacking and the
  // steps; nothing below the sequence resets it. Null: InstallCancelToken().
  CancelToken* cancel = nullptr;
  // Called at the named points of the attempt, in this order: "descriptor",
  // "download", "staging", "swap", "swap: old moved aside", "swap: new in
  // place", "entry", "link" (with the link option), "settings", "commit",
  // "agent". A step's point comes after its undo is recorded and before it
  // acts. Tests fail, cancel or kill the attempt there; may be empty.
  std::function<void(const std::string& point)> checkpoint;
  // An offline package to install from (net/offline_package.h) instead of
  // the network: no game list, the package's descriptor checked as a fetched
  // one, its archive copied into the download folder and checked there
  // before it is unpacked. Empty: the network.
  std::string source_dir;

  static InstallServices Defaults();
};

// Runs one attempt on the calling thread and returns how it ended. Never
// throws the program's error: failures come back as kFailed (and
// kAlreadyInstalled); the caller reports them.
InstallResult RunInstallSequence(const InstallChoices& choices, const InstallServices& services,
                                 InstallObserver& observer);

// The process-wide cancel token of the wizard's attempts (the one an attempt
// uses when InstallServices::cancel is null).
CancelToken& InstallCancelToken();
// Cancel of the running attempt, from any thread (the wizard's Cancel and
// Exit): InstallCancelToken().Cancel(). It stops the transfer or the
// unpacking under way and is kept until the attempt's next check point, also
// when it comes before the download or the installer has started.
void RequestInstallCancel();
// True once RequestInstallCancel was called for this attempt.
bool InstallCancelRequested();
// Clears a cancel of an earlier attempt; call before starting a new one (the
// token's owner does, never the attempt).
void ResetInstallCancel();

}  // namespace lzelvo_setup
