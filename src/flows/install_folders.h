// The folders and files of an install attempt around the launcher folder:
// the launcher folder prepared before it, the download folder and the
// archive's name in it, the space the attempt needs, and the temporary
// folders marked with their owner process.
#pragma once

#include <cstdint>
#include <string>

#include "net/setup_descriptor.h"

namespace lzelvo_setup {

// Before an attempt, on the caller's thread: whether `launcher_dir` is
// missing or empty (so this attempt may remove it later), then creates it
// with full control for the local users (CreateDirectoryWithUsersAccess).
// Returns that "owned" answer; throws code 8 or 9 as the folder creation does.
bool PrepareLauncherDir(const std::string& launcher_dir);

// The partial and complete archives of the setup, one per descriptor:
// GetLauncherDataDir + "setup_downloads"; elevated, GetStagingRoot +
// "zelvo_setup_downloads", which the attempt uses only as a folder that only
// the administrators can change (MakeAdminOnlyDirectory: another one when
// that name is taken by anything else). Throws code 6 from GetStagingRoot.
std::string DefaultDownloadDir();

// The archive's file in `download_dir` for `descriptor`: its name is made of
// the version, the size and the SHA-256 (a file of another descriptor never
// resumes into this one).
std::string ArchiveFileFor(const std::string& download_dir, const SetupDescriptor& descriptor);

// Free bytes the install needs on the launcher folder's drive: what is still
// to download plus the unpacked size of the staging copy, taken as the
// archive's size until the archive tells more (a 7z archive is rarely larger
// than its content). Nothing of an installed version counts as freed: it
// stays in place until the staged one replaces it.
std::uint64_t RequiredSpace(const SetupDescriptor& descriptor, std::uint64_t bytes_on_disk);

// Removes the temporary folders (kTempDirTemplate) in GetStagingRoot whose owner
// process has ended; folders of running setups and folders not marked by a
// setup are left alone. Never throws.
void RemoveStaleTempDirs();

// Creates a temporary folder (CreateStagingDir) marked with the current
// process as its owner.
std::string CreateOwnedTempDir();

// The owner mark's file name inside a temporary folder.
inline constexpr const char kTempOwnerFile[] = "owner.pid";

}  // namespace lzelvo_setup
