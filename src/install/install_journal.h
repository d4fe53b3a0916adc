// The undo of one install attempt, kept on disk so that it survives a kill.
//
// Each step of the install sequence records here how to undo it before it
// changes anything (write-ahead), and the journal is rewritten atomically
// each time. A cancel or a failure undoes the records in reverse order; a
// complete attempt commits: the journal says so on disk, then the previous
// version's folder is removed and the journal deleted. When a process is
// killed half-way, the next start (of the setup or of the uninstaller) calls
// Recover: an uncommitted journal is undone, a committed one finished.
// Every undo is written so that it may run again after a kill during it, and
// so that it accepts a step that had not begun yet.
//
// The journal lives in the launcher data folder (kJournalFileName), the
// per-user folder of the game list and the launcher's settings: it belongs to
// the attempt, not to any launcher folder, and the swap renames those.
//
// Format (UTF-8 JSON, written and read only here):
//   {"format": 1, "committed": false, "steps": [
//     {"kind": "folder", "path": "...", "remove_on_commit": false},
//     {"kind": "swap", "folder": "...", "staging": "...", "previous": "...",
//      "folder_existed": true, "carried": ["logs", "cache/x.db"]},
//     {"kind": "entry", "key_existed": true,
//      "values": [{"name": "Version", "type": 1, "data": "<hex>" | null}]},
//     {"kind": "file", "what": "link", "path": "...", "data": "<hex>" | null}]}
// Undo of each kind: "folder" removes the folder; "swap" is SwapBack;
// "entry" is RestoreEntry; "file" writes the old bytes back (or removes the
// file when it was absent).
#pragma once

#include <string>
#include <vector>

#include "install/folder_swap.h"
#include "install/installer.h"

namespace lzelvo_setup {

inline constexpr char kJournalFileName[] = "setup_journal.json";

class InstallJournal {
 public:
  // A journal at JoinPath(data_dir, kJournalFileName). Nothing is written
  // until the first record.
  explicit InstallJournal(const std::string& data_dir);

  // Records, before the step acts: the folder `path` that the step is about
  // to make is removed on undo (and on commit too, with `remove_on_commit`).
  void RecordFolder(const std::string& path, bool remove_on_commit);
  // The swap of `plan` is undone with SwapBack; on commit the previous
  // version's folder is removed.
  void RecordSwap(const SwapPlan& plan);
  // The product entry is put back as `snapshot` saw it.
  void RecordEntry(const EntrySnapshot& snapshot);
  // The file `path` is read now (`what` names it in the log: "link",
  // "settings") and put back so on undo, or removed when it is absent now.
  void RecordFile(const std::string& what, const std::string& path);

  // Every record so far, undone in reverse order; each one is tried even
  // when an earlier one fails. Then the journal file is deleted, unless an
  // undo failed: it stays for the next start, and the first failure is
  // thrown (the program's error). Nothing recorded: nothing happens.
  void Undo();

  // The attempt is complete: written as committed, then the "folder"
  // records with remove_on_commit and the swaps' previous folders removed,
  // and the journal deleted. A failure of the removal is only logged (the
  // next start finishes it).
  void Commit();

  bool empty() const { return steps_.empty(); }

  // What a killed attempt left: the journal in `data_dir`, if any, undone
  // (not committed) or finished (committed). A journal that cannot be read
  // is logged and deleted. Throws the first failure of an undo (the journal
  // then stays): the launcher folder may be half swapped, so the caller stops.
  static void Recover(const std::string& data_dir);

 private:
  struct Step;
  void Save() const;
  static void UndoSteps(const std::vector<Step>& steps);
  static void FinishSteps(const std::vector<Step>& steps);

  std::string path_;
  std::vector<Step> steps_;
  bool committed_ = false;

 public:
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;
};

}  // namespace lzelvo_setup
