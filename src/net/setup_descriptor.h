// The setup descriptor: where the launcher archive is and what it must be,
// read from its file and checked against the build's release keys. No
// network here: Downloader::FetchDescriptor fetches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/descriptor_trust.h"

namespace lzelvo_setup {

// Size limit of the descriptor, in bytes: a few hundred bytes of JSON.
inline constexpr std::uint64_t kMaxDescriptorBytes = 256 * 1024;

// The setup descriptor: where the launcher archive is and what it must be.
struct SetupDescriptor {
  std::string url;               // "url": HTTPS address of the launcher archive
  std::string path;              // local file of the archive (temporary folder + "launcher.tmp")
  std::string version;           // "version": the launcher version
  std::uint32_t size = 0;        // "size": the archive's length in bytes
  std::uint32_t downloaded = 0;  // bytes of the archive on disk; 0 when made
  std::string sha256;            // "sha256" in lowercase hex when the descriptor has it, else empty
  std::string expires;           // "expires" (UTC, "YYYY-MM-DDTHH:MM:SSZ") when present, else empty
};

// Reads the descriptor file. Throws error::exception with
//   code 2, detail the path: the file does not open;
//   code 3: the file is larger than kMaxDescriptorBytes;
//   code 3 (kInvalidDescriptor), detail the key: "url", "size" or "version"
//     is missing (tested in that order, the first missing one is named);
//   code 3: the file is not a JSON object, a key has the wrong type, "size"
//     is not a number from 0 to 4294967295 (a fraction is truncated), "url" is
//     not an HTTPS address, "sha256" is present but not 64 hex digits, or
//     "expires" is present but no UTC time as ParseUtcTime reads it.
// Other keys are ignored. Records the breadcrumb "CreateDescriptor: " + url +
// ", " + size + ", " + archive_file.
SetupDescriptor CreateDescriptor(const std::string& descriptor_file,
                                 const std::string& archive_file);

// The checks of a descriptor that has arrived, in FetchDescriptor's order:
// with `keys`, the signature file beside `descriptor_file` (descriptor_file +
// kSignatureSuffix; a missing one counts as none) against the file's exact
// bytes, then CreateDescriptor (the archive to go to `archive_file`), a
// required "sha256" and the expiry. Throws as FetchDescriptor does for them.
SetupDescriptor ReadTrustedDescriptor(const std::string& descriptor_file,
                                      const std::string& archive_file,
                                      const std::vector<TrustedKey>& keys);

}  // namespace lzelvo_setup
