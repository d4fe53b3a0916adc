// The offline package: what a setup started with /LAYOUT=<folder> writes, and
// what a setup started with /SOURCE=<folder> (or from such a folder) installs
// from without the network. One folder holds:
//   setup_desc.json       the descriptor, byte for byte as the server sent it
//   setup_desc.json.sig   its signature, when the build trusts release keys
//   <archive>             the launcher archive, named as in the descriptor's
//                         address (OfflineArchiveName)
//   game-center_setup.exe a copy of the setup program that wrote it (kSetupExe)
// Its files are checked when the package is made and again, with the same
// rules as an online install (signature and expiry by the build's keys, the
// archive's size and SHA-256), every time it is used: a damaged file, or one
// of another release, is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/http_worker.h"
#include "net/downloader.h"

namespace lzelvo_setup {

// The archive's file name in a package: the last part of the descriptor's
// address (without query or fragment) when it is a plain name of letters,
// digits, ".", "-" and "_"; otherwise "launcher.7z".
std::string OfflineArchiveName(const SetupDescriptor& descriptor);

// Whether `folder` holds a package's descriptor: a setup started from there
// installs from it.
bool IsOfflinePackage(const std::string& folder);

// Writes a package into `folder` (made with its parents when missing): the
// descriptor fetched and checked as FetchDescriptor does (into `temp_dir`
// first), then the archive downloaded into the folder with DownloadLauncher's
// checks and resume (an archive already there and whole is kept), then the
// descriptor and its signature, then a copy of `setup_program` named
// kSetupExe (without the parameters a setup's name may carry). `on_percent` gets the archive's
// share (may be empty). Throws error::exception: what FetchDescriptor and DownloadLauncher throw;
// code 8 (kCreateDir) when the folder cannot be made; code 2 with the path when a file cannot be
// written. A cancel (HttpWorker::CancelRequested) ends it early with kDownload and the message
// "cancelled".
void WriteOfflinePackage(HttpWorker& worker, const std::string& folder, const std::string& temp_dir,
                         const std::string& setup_program, const DownloaderSettings& settings,
                         const PercentCallback& on_percent);

// The package's descriptor, read without the network: its descriptor and
// signature are copied into `temp_dir` and the copies checked as a fetched
// descriptor is (ReadTrustedDescriptor with `keys`); `path` of the result is
// the package's archive. Throws code 2 (kFileOpen) with TextPackageMissing
// when the descriptor is missing, and what ReadTrustedDescriptor throws (code
// 101 for a signature of another key or an altered descriptor, code 3 for one
// that does not read).
SetupDescriptor ReadOfflineDescriptor(const std::string& folder, const std::string& temp_dir,
                                      const std::vector<TrustedKey>& keys);

// Copies the package's archive (descriptor.path) to `destination`, checking
// the copy's size and SHA-256 against `descriptor` as it is written, so that
// what is unpacked is the copy that was checked. `on_percent` gets the share
// copied; `cancelled` (may be empty) is asked between blocks, and a true
// answer stops the copy, removes it and returns false. Throws code 2
// (kFileOpen): TextPackageMissing when the archive is missing,
// TextPackageDamaged when its size or SHA-256 differs (the copy is removed),
// the path when the copy cannot be written.
bool CopyOfflineArchive(const SetupDescriptor& descriptor, const std::string& destination,
                        const PercentCallback& on_percent,
                        const std::function<bool()>& cancelled = {});

}  // namespace lzelvo_setup
