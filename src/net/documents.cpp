// The small documents: the setup descriptor with its signature, the game
// list and the game's metadata. Each is limited in size while it arrives and
// kept only when it arrived whole.
#include "net/downloader.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "net/download_log.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

// The archive's name under temp_dir, handed to ReadTrustedDescriptor together with the descriptor.
constexpr char kArchiveFileName[] = "launcher.tmp";

// The HTTP status of a remote document, in the player's words.
std::string ServerFailure(long http_code) {
  return FillTitle(TextTable::Get(TextServerUnavailable), "HTTP " + std::to_string(http_code));
}

}  // namespace

// What became of a small document's fetch.
struct Downloader::DocumentFetch {
  // The final path in the data folder; it is set even when nothing was kept, and DownloadGameList
  // and DownloadGameMeta return it either way.
  std::string file;
  DownloadResult result;
  bool kept = false;        // `file` now holds the complete 2xx answer
  bool unwritable = false;  // the answer could not be stored
};

// Downloads into `name` + ".part" and renames over the final file only when the answer is whole,
// so a failed or refused answer never replaces a file an earlier start kept. Failures are reported
// through the returned fields; any std::exception is caught and counted as unwritable.
Downloader::DocumentFetch Downloader::FetchDocument(const std::string& url, const std::string& name,
                                                    std::uint64_t max_bytes) {
  const std::string folder = DataFolder();
  DocumentFetch fetch;
  fetch.file = JoinPath(folder, name);
  try {
    CreateDirectories(folder);
    std::string partial = fetch.file + ".part";
    bool written = false;
    HttpWorker::Options options = DownloadOptions(settings_);
    // The size limit applies while the body arrives, so an oversized answer stops early and comes
    // back with too_large set.
    options.max_body_size = max_bytes;
    fetch.result = DownloadWith(url, partial, nullptr, options, &written);
    const DownloadResult& result = fetch.result;
    // Whole means the transfer finished without error or cancellation, the status was 2xx and the
    // file stream took every byte.
    bool whole = result.code == 0 && !result.cancelled && result.http_code >= 200 &&
                 result.http_code < 300 && written;
    std::error_code ec;
    // The error_code form of rename reports a failure in `ec` instead of throwing.
    if (whole) std::filesystem::rename(FileSystemPath(partial), FileSystemPath(fetch.file), ec);
    fetch.kept = whole && !ec;
    // Set when the transfer itself went fine but the bytes could not be stored; a 404 written in
    // full is not unwritable, only not kept.
    fetch.unwritable = result.code == 0 && !result.cancelled && (!written || ec);
    if (!fetch.kept) {
      auto line = sentry().breadcrumb_writer(kDownloaderCategory);
      line << "Download failed: " << url << ", ";
      // The log names the first cause in this order: cancellation, transport error, storage, then
      // the HTTP status with the start of the body.
      if (result.cancelled) {
        line << "cancelled";
      } else if (result.code != 0) {
        line << "code " << result.code << " " << result.message;
      } else if (fetch.unwritable) {
        line << "cannot write " << fetch.file;
      } else {
        // The excerpt is read from the partial file before the removal below deletes it.
        line << "HTTP " << result.http_code << ": " << FileExcerpt(partial);
      }
      RemoveFileQuietly(partial);
    }
  } catch (const std::exception& e) {
    // A folder that cannot be created or a filesystem call that throws ends here, so the caller
    // sees a storage failure rather than an exception.
    fetch.unwritable = true;
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Download failed: " << url << ", " << e.what();
  }
  return fetch;
}

std::string Downloader::DataFolder() const {
  // An empty launcher_data_dir in the settings means the platform's launcher data folder.
  return settings_.launcher_data_dir.empty() ? GetLauncherDataDir() : settings_.launcher_data_dir;
}

void Downloader::FetchGameMetaOrThrow() {
  DocumentFetch fetch =
      FetchDocument(settings_.game_meta_url, kGameMetaFileName, kMaxGameMetaBytes);
  // The causes are checked in a fixed order, so too_large wins over any transport code set with
  // it.
  if (fetch.kept) return;
  const DownloadResult& r = fetch.result;
  if (r.too_large) throw error::exception(error::kInvalidDescriptor, "size_install");
  // With no connection the player gets the connection-problem text followed by the advice to check
  // it.
  if (r.code == error::kConnection) {
    throw error::exception(error::kConnection, std::string(TextTable::Get(TextConnectionProblem)) +
                                                   " " + TextTable::Get(TextCheckConnection));
  }
  if (r.code != 0) throw error::exception(r.code, r.message);
  if (fetch.unwritable) throw error::exception(error::kFileOpen, fetch.file);
  // Only reached without a transport error; fetch.unwritable is then never set together with
  // cancelled, so this catches a plain cancellation.
  if (r.cancelled) throw error::exception(error::kDownload, "cancelled");
  throw error::exception(error::kDownload, ServerFailure(r.http_code));
}

// Unlike FetchDocument, this writes the descriptor straight to its final name under temp_dir and
// removes it on every failure before the trust checks.
SetupDescriptor Downloader::FetchDescriptor(const std::string& temp_dir) {
  std::string descriptor_file = JoinPath(temp_dir, kDescriptorFileName);
  HttpWorker::Options options = HttpsOnly(DownloadOptions(settings_));
  options.max_body_size = kMaxDescriptorBytes;
  DownloadResult result =
      DownloadWith(settings_.descriptor_url, descriptor_file, nullptr, options, nullptr);
  // Cancellation is not an error: a default-constructed descriptor is returned and nothing is
  // thrown.
  if (result.cancelled) {
    RemoveFileQuietly(descriptor_file);
    sentry().breadcrumb_writer(kDownloaderCategory) << "Descriptor fetch cancelled";
    return SetupDescriptor();
  }
  if (result.too_large) {
    RemoveFileQuietly(descriptor_file);
    throw error::exception(error::kInvalidDescriptor,
                           "larger than " + std::to_string(kMaxDescriptorBytes) + " bytes");
  }
  if (result.code != 0) {
    RemoveFileQuietly(descriptor_file);
    throw error::exception(result.code, result.message);
  }
  // The start of the error page is logged before the file is removed.
  if (result.http_code < 200 || result.http_code >= 300) {
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Descriptor refused: HTTP " << result.http_code << ": " << FileExcerpt(descriptor_file);
    RemoveFileQuietly(descriptor_file);
    throw error::exception(error::kDownload, ServerFailure(result.http_code));
  }
  // A build without keys never asks for the signature; the tests count that no such request is
  // made.
  if (!settings_.trusted_keys.empty()) {
    // The signature beside it; 404 and 410 say the server has none.
    const std::string signature_file = descriptor_file + kSignatureSuffix;
    // Reuses the HTTPS-only options with the signature file's smaller limit.
    options.max_body_size = kMaxSignatureBytes;
    DownloadResult signature = DownloadWith(settings_.descriptor_url + kSignatureSuffix,
                                            signature_file, nullptr, options, nullptr);
    if (signature.cancelled) return SetupDescriptor();
    if (signature.too_large) throw error::exception(error::kInvalidDescriptor, "signature");
    if (signature.code != 0) throw error::exception(signature.code, signature.message);
    // Only 404 and 410 mean the server has no signature; any other non-2xx, such as 503, throws
    // kDownload instead of being taken as unsigned.
    const bool absent = signature.http_code == 404 || signature.http_code == 410;
    if (!absent && (signature.http_code < 200 || signature.http_code >= 300)) {
      throw error::exception(error::kDownload, ServerFailure(signature.http_code));
    }
    // Removing an error page stored under the signature's name leaves no signature file for the
    // checks that follow.
    if (absent) RemoveFileQuietly(signature_file);
  }
  // Only the descriptor's path is passed; a signature file, when kept, lies beside it under
  // kSignatureSuffix.
  return ReadTrustedDescriptor(descriptor_file, JoinPath(temp_dir, kArchiveFileName),
                               settings_.trusted_keys);
}

std::string Downloader::DownloadGameList() {
  // The path is returned even when nothing was kept, so the caller must check that the file
  // exists.
  return FetchDocument(settings_.game_list_url, kGameListFile, kMaxGameListBytes).file;
}

std::string Downloader::DownloadGameMeta() {
  return FetchDocument(settings_.game_meta_url, kGameMetaFileName, kMaxGameMetaBytes).file;
}

// The size is checked before parsing so an oversized file is never read; a size that cannot be
// taken (such as a missing file) is left for ReadJsonFile to fail on.
long long ParseGameSize(const std::string& meta_file) {
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(FileSystemPath(meta_file), ec);
  if (!ec && bytes > kMaxGameMetaBytes) {
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  nlohmann::json meta;
  try {
    meta = ReadJsonFile(meta_file);
  } catch (const nlohmann::json::exception& e) {
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Game metadata: not JSON: " << Excerpt(e.what());
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  if (!meta.is_object() || !meta.contains("size_install") || !meta["size_install"].is_number()) {
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  double megabytes = meta["size_install"].get<double>();
  // Written as !(x >= 0) so that NaN is refused along with negative sizes.
  if (!(megabytes >= 0.0) || megabytes > static_cast<double>(kMaxGameSizeMegabytes)) {
    sentry().breadcrumb_writer(kDownloaderCategory) << "Game metadata: size_install out of range";
    throw error::exception(error::kInvalidDescriptor, "size_install");
  }
  // The cast truncates toward zero: 1234.9 megabytes become 1234.
  return static_cast<long long>(megabytes);
}

// A kept file is used first; if it does not parse, it is deleted and fetched once more. A file
// fetched in this call that does not parse is not fetched again.
long long Downloader::LoadGameSize() {
  const std::string meta_file = JoinPath(DataFolder(), kGameMetaFileName);
  bool fetched = false;
  if (!FileExists(meta_file)) {
    FetchGameMetaOrThrow();
    fetched = true;
  }
  try {
    return ParseGameSize(meta_file);
  } catch (const error::exception& e) {
    // A file that cannot be read is not kept: a later start fetches it anew.
    RemoveFileQuietly(meta_file);
    // A freshly fetched file would not parse better on a second try, and kFileOpen is passed up at
    // once instead of refetching.
    if (fetched || e.code == error::kFileOpen) throw;
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "Game metadata unreadable, fetching again: " << e.what();
  }
  FetchGameMetaOrThrow();
  try {
    return ParseGameSize(meta_file);
  } catch (const error::exception&) {
    RemoveFileQuietly(meta_file);
    throw;
  }
}

}  // namespace lzelvo_setup
