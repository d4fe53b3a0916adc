// Helpers shared by the Windows backend files, exposed for their tests. Only
// *_win.cpp files and Windows-only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzelvo_setup {
namespace internal {

// Utf8ToWide of `text`; malformed UTF-8 raises error::exception(code,
// prefix + GetErrorText(ERROR_INVALID_DATA)) instead of std::range_error, so a
// bad path fails like any other bad path of that operation.
std::wstring WideOrThrow(const std::string& text, int code, const std::string& prefix);

// The drives GetDefaultGamesDir examines for a GetLogicalDrives mask: "A:" to
// "Y:" in order, those whose bit is set. Z: is never examined.
std::vector<std::string> DriveCandidates(std::uint32_t mask);

// `drive` + "\\" + kGamesFolderName + "\\" + kGameId; "C:" stands in for an
// empty drive (no drive reported any free space).
std::string GamesDirOnDrive(const std::string& drive);

}  // namespace internal
}  // namespace lzelvo_setup
