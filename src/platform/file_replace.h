// Replacing files and folders so that a crash or a kill at any moment leaves
// either the old or the new state, never a part: a file written whole under a
// new name and renamed over the old one, a rename that never replaces what is
// already there, and the test whether another program holds a file so that it
// cannot be replaced now.
//
// Paths are UTF-8 (UTF-16 only inside the Windows backend). Failures raise
// lzelvo_setup::error::exception with the code named at each function.
#pragma once

#include <string>

namespace lzelvo_setup {

// Replaces the file `path` with one holding exactly `content`: written to a
// new file beside it, flushed to the disk, then renamed over `path`, so a
// reader (or the next run after a kill or a power cut) finds the old content
// or the new one. The folder must exist. On failure `path` is left as it was
// and the new file is removed. Throws code 2 (kFileOpen) with path + ": " +
// the system's text.
// Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
// POSIX: rename(2) over the old file after fsync.
void WriteFileAtomically(const std::string& path, const std::string& content);

// Renames the file or folder `from` to `to`, which must be on the same volume
// and must not exist (nothing is ever replaced; a folder moves with all it
// holds in one step). Throws code 15 (kRenameFile) with from + " -> " + to +
// ":" + the system's text; `from` is then left where it was.
// Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING (a folder holding a
// file that a program keeps open cannot be renamed). POSIX: renameat2 with
// RENAME_NOREPLACE (where the file system lacks it: a check, then rename).
void RenamePath(const std::string& from, const std::string& to);

// Throws code 15 (kRenameFile) with path + ": " + the system's text when
// another program holds the existing file `path` so that it can be neither
// replaced nor deleted now; returns normally otherwise (also when the file
// does not exist).
// Windows: opens the file for writing and deletion without sharing it; a
// running program, a library loaded by one, or a file another program (a
// scanner, an editor) keeps open without sharing fails so, with the sharing
// or lock violation of the system. Nothing is changed. POSIX: no program can
// hold a file so; returns at once.
void CheckFileReplaceable(const std::string& path);

}  // namespace lzelvo_setup
