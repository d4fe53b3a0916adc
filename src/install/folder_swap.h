// Putting a new version of the launcher in place of the installed one in a
// few renames. The new version is unpacked into a staging folder beside the
// launcher folder (same parent, so same volume: a rename, never a copy); the
// swap then renames the launcher folder to the previous-version folder beside
// it, the staging folder to the launcher folder, and moves back into it what
// the launcher wrote itself (every file and folder that neither version's
// manifest lists). After the attempt is complete the previous-version folder,
// which holds only the old version's files, is removed.
//
// Every step is a rename, and every state between them is one SwapBack
// undoes, also in a later process after a kill (the plan is kept in the
// install journal, install/install_journal.h). Until the swap starts the
// installed folder is not touched at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "install/manifest.h"

namespace lzelvo_setup {

// The staging folder for `launcher_dir`: the same path with ".setup-new"
// appended (a trailing separator dropped first). Throws code 8 (kCreateDir)
// for a folder without a parent (a drive's or the file system's root),
// beside which nothing can be staged.
std::string StagingFolderFor(const std::string& launcher_dir);

// The previous-version folder for `launcher_dir`: ".setup-old" appended.
// Throws as StagingFolderFor.
std::string PreviousFolderFor(const std::string& launcher_dir);

// Makes `staging` an empty folder with the launcher folder's access for the
// local users (CreateDirectoryWithUsersAccess); a folder of that name left
// by an earlier attempt is removed first. Throws code 12 (removal), 8 or 9.
void PrepareStagingFolder(const std::string& staging);

// What a swap does, decided before it starts.
struct SwapPlan {
  std::string folder;    // the launcher folder
  std::string staging;   // the complete new version, with its manifest
  std::string previous;  // where the installed folder goes meanwhile
  // The launcher folder existed (it holds the old version, other files, or
  // nothing): it is renamed to `previous`. Otherwise the new version simply
  // takes its name.
  bool folder_existed = false;
  // Entries of the launcher folder that go into the new version, relative,
  // "/" between parts: files and folders that neither manifest lists (a
  // folder whole when nothing in it is listed).
  std::vector<std::string> carried;
};

// Plans the swap of `folder` for `staging` (whose files `incoming` lists).
// The old version's files are those of the manifest in `folder`; without one
// (an installation made before manifests existed, or a damaged one), every
// file of the folder that the new version does not bring is carried over, as
// an upgrade in place would leave it. The manifest file itself is never
// carried. Throws code 15 (kRenameFile) naming the first file of `folder`
// that another program holds (CheckFileReplaceable): nothing is changed then.
SwapPlan PlanSwap(const std::string& folder, const std::string& staging, const Manifest& incoming);

// Runs the swap. `checkpoint` (may be empty) is called with "swap: old moved
// aside" after the first rename and "swap: new in place" after the second
// (tests stop the process there). Throws code 15 from a rename; the caller
// then runs SwapBack.
void SwapIn(const SwapPlan& plan, const std::function<void(const char*)>& checkpoint = {});

// Undoes SwapIn from any point it reached (also none): carried entries go
// back to the previous-version folder, the new version back to the staging
// folder, and the previous-version folder back to the launcher folder's
// name. Running it again changes nothing more. Throws code 15 from a rename
// (run it again later).
void SwapBack(const SwapPlan& plan);

// After the attempt is complete: removes the previous-version folder. Throws
// code 12 (the rest is removed again next time).
void RemovePrevious(const SwapPlan& plan);

}  // namespace lzelvo_setup
