// The downloader: the setup descriptor, the launcher archive it names, the
// launcher's game list and the game's metadata file. Each download is a GET
// through an HttpWorker whose body goes into a file; each step leaves a
// breadcrumb in the category "Downloader".
//
// What arrives is checked before anyone uses it:
//   - the descriptor and the archive come over HTTPS only, redirects
//     included, with the server certificate verified;
//   - the archive must have exactly the descriptor's "size" bytes and, when
//     the descriptor carries a "sha256", that SHA-256; otherwise
//     Downloader::DownloadLauncher fails with code 1 and removes the file;
//   - the game list and the metadata file are kept only when they arrived
//     whole with a 2xx status, so a failed fetch never leaves a file that a
//     later start would take for a good one;
//   - every remote document has a size limit fitting its content
//     (kMaxDescriptorBytes, kMaxGameMetaBytes, kMaxGameListBytes): a larger
//     one is refused while it arrives and nothing of it is kept;
//   - a log line quotes at most a short excerpt of anything remote.
//
// The archive download survives a lost connection, a stalled transfer (less
// than about 1 KB/s for 60 s, or no connection within 30 s) and a link that
// drops now and then: it waits for the network when it is gone and goes on
// from the bytes already on disk with a Range request, also from the bytes
// an earlier run left (see DownloadLauncher).
//
// The parts: setup_descriptor (reading and checking the descriptor),
// downloader_settings (addresses, timings, transfer options), archive_download
// (the archive's attempts, verdicts, silence watch and back-off), hashed_file
// (the archive file and its background SHA-256), resume_decision (response
// headers and what a resumed answer means), resume_validator (the file that
// lets a later run resume), documents (descriptor, game list, game metadata),
// range_fetch (one byte range), download_log (log lines and excerpts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "http/http_worker.h"
#include "net/downloader_settings.h"
#include "net/setup_descriptor.h"
#include "platform/folders.h"

namespace lzelvo_setup {

// Size limits of the remote documents besides the descriptor, in bytes. The
// metadata is a few hundred bytes of JSON; the game list a few kilobytes.
inline constexpr std::uint64_t kMaxGameMetaBytes = 256 * 1024;
inline constexpr std::uint64_t kMaxGameListBytes = 4 * 1024 * 1024;
// Largest "size_install" accepted, in megabytes (128 TiB).
inline constexpr long long kMaxGameSizeMegabytes = 1LL << 27;

// Called with false when the archive download lost the connection and starts
// waiting for it, and with true when the connection is back and the download
// goes on. Runs on the thread that called DownloadLauncher.
using ConnectionCallback = std::function<void(bool connected)>;

// The outcome of Download.
struct DownloadResult {
  // 0 the transfer completed (whatever the HTTP status); 1 (error::kDownload)
  // it failed; 16 (error::kConnection) it failed and the connectivity probe
  // found no network.
  int code = 0;
  // libcurl's text for code 1 (and for 16 reported by the transfer itself);
  // empty for 0 and for 16 set by the probe.
  std::string message;
  // HTTP status of the final response; 0 when the transfer failed.
  long http_code = 0;
  // The worker's `cancelled` flag ended the transfer (code 0, nothing
  // received can be trusted).
  bool cancelled = false;
  // The body passed the size limit of the transfer (code 1).
  bool too_large = false;
};

// Called with the archive's bytes on disk from byte 0 each time a block of
// them reached the file (readable through another handle at once), and with
// a smaller count when the file was emptied to start again. Runs on the
// worker's thread and on the calling thread.
using DiskCallback = std::function<void(std::uint64_t bytes)>;

// The downloads of the setup, each a GET through one HttpWorker under one
// set of DownloaderSettings. Holds the worker by reference: it must outlive
// the Downloader. Cheap to make; one per caller and thread.
class Downloader {
 public:
  explicit Downloader(HttpWorker& worker,
                      DownloaderSettings settings = DownloaderSettings::Defaults());

  // Fetches the descriptor from kDescriptorUrl (HTTPS only) into
  // `temp_dir`/setup_desc.json and reads it with CreateDescriptor, the archive
  // going to `temp_dir`/launcher.tmp. When the build trusts release keys, the
  // signature beside it (kDescriptorUrl + kSignatureSuffix) is fetched too and
  // checked against the exact bytes before anything of the descriptor is read,
  // and a descriptor without "sha256" (code 3, detail "sha256") or "expires", or
  // past its expiry, is refused (descriptor_trust.h). Throws error::exception:
  //   code 1 with libcurl's text: the transfer failed;
  //   code 16, empty detail: no connection;
  //   code 1, detail TextServerUnavailable with "HTTP <status>": the server
  //     answered with a status other than 2xx (the body is not read; for the
  //     signature, 404 and 410 mean it has none);
  //   code 3: the body is larger than kMaxDescriptorBytes (the signature's
  //     than kMaxSignatureBytes);
  //   code 101 (kReleaseRefused): VerifyDescriptorSignature or
  //     CheckDescriptorExpiry refused it;
  //   and whatever CreateDescriptor throws.
  // The descriptor file stays in `temp_dir` only when it was read.
  //
  // Cancelled: when the worker's `cancelled` flag ends the fetch, it
  // returns a descriptor with an empty `url` (a read descriptor never has one)
  // and reports nothing; the caller tests `url.empty()` or the flag.
  SetupDescriptor FetchDescriptor(const std::string& temp_dir);

  // Downloads the archive of `descriptor` to descriptor.path, after clearing
  // the worker's `cancelled` flag.
  //
  // on_disk (may be empty): see DiskCallback.
  // on_percent (may be empty) runs on the worker's thread with the share of the
  // archive on disk, 0 to 100; it never reports less than it reported before,
  // also across interruptions. on_connection (may be empty) runs on the calling
  // thread: false when the connection is lost, true when it is back.
  //
  // Interruptions: when a transfer fails and the probe finds no network, the
  // download calls on_connection(false), probes every 100 ms until the network
  // is back (no limit), calls on_connection(true) and goes on. When no byte has
  // arrived for about 10 s, the probe runs beside the transfer: if it finds no
  // network, on_connection(false) comes at once while the transfer keeps
  // waiting, and on_connection(true) when bytes arrive again or the network is
  // back. A cancelled probe never counts as a connection. A transfer that
  // breaks off or stalls while the network is there goes on at once when it
  // added bytes; attempts that add none wait 1 s, 2 s, 4 s, ... (at most
  // 30 s) before the next one, and the fifth of them in a row gives up with
  // its failure (as do 20 in a row that never get past the furthest byte
  // reached). A failure that another attempt would meet again (a certificate,
  // a refused protocol, too many redirects) is reported at once. Going on
  // means a Range request from the bytes on disk (If-Range with the server's
  // ETag or Last-Modified); an answer with the whole body (200), a
  // Content-Range that does not start at those bytes, or 416 makes it start
  // again from byte 0.
  //
  // Resume across runs: bytes already in descriptor.path are kept when the
  // validator file beside it (ValidatorFile) names descriptor.url, and the
  // first request asks for the rest with that validator in If-Range, so a file
  // that changed on the server starts again from byte 0. The validator file is
  // written when the first byte of an answer from byte 0 arrives (removed when
  // the server sends no ETag or Last-Modified: those bytes are not resumed by
  // a later run). A caller that wants the resume passes the same path in a
  // per-user download folder each time (a temporary folder per run gets
  // none), and removes the archive and its validator file when it no longer
  // needs them. A file as long as descriptor.size is taken as it is only when
  // its SHA-256 matches the descriptor's; otherwise it is fetched again.
  //
  // Returns when the archive is complete and checked (its validator file
  // removed), and also, unchecked, as soon as `cancelled` is set on the worker:
  // the partial archive and its validator file stay for a later resume.
  // Throws error::exception: code 1 with libcurl's text for a failed transfer,
  // code 1 when the archive is larger than, or its length or SHA-256 does not
  // match, the descriptor (the file and its validator file are removed then),
  // code 2 with the path when the file cannot be written. descriptor.downloaded
  // holds the bytes on disk when it returns or throws.
  void DownloadLauncher(SetupDescriptor& descriptor, const PercentCallback& on_percent,
                        const ConnectionCallback& on_connection, const DiskCallback& on_disk = {});

  // One GET of the bytes [first, last] of `url` (HTTPS only) into `file`
  // (created or truncated). True only when the server answered 206 with
  // exactly that range of a body of `size` bytes and every byte reached the
  // file; otherwise the file is removed. Never throws for a failed transfer;
  // a cancelled one is false too.
  bool FetchRange(const std::string& url, std::uint64_t first, std::uint64_t last,
                  std::uint64_t size, const std::string& file);

  // One GET of `url` into `file` (created or truncated), without
  // header lines, with `on_progress` (may be empty). Records the breadcrumb
  // "Download: " + url + ", " + file. When the transfer fails and IsConnected
  // is false the result is code 16 with an empty message. The HTTP status is
  // returned but not judged: an error page is stored like any body. A file that
  // cannot be opened or written loses the body; the result does not show it.
  DownloadResult Download(const std::string& url, const std::string& file,
                          const HttpWorker::ProgressCallback& on_progress = {});

  // GET of the connectivity probe (settings' probe_url). False when the probe
  // finds no connection (host not resolved, connection refused, or no answer
  // within the connect timeout) and when it is cancelled; any answer, an HTTP
  // error status included, counts as connected.
  bool IsConnected();

  // Fetches the launcher's game list (settings' game_list_url) into the
  // launcher data folder's GameList.json, creating the folder when needed.
  // The file is replaced only by a complete 2xx answer; otherwise nothing is
  // left behind. Never throws; returns the file's path.
  std::string DownloadGameList();

  // The same for the game metadata (settings' game_meta_url) into
  // <kGameId>.json of the launcher data folder.
  std::string DownloadGameMeta();

  // The game's installed size in megabytes ("size_install" of the metadata
  // file), fetching the file with DownloadGameMeta's rules when it
  // is absent, and once more when the file kept from an earlier start cannot
  // be read. A file that cannot be read is removed. Throws error::exception:
  //   code 16, detail "No network connection. Please check your connection."
  //     (in the build's language): the fetch failed and the probe finds no
  //     network;
  //   code 1 with libcurl's text: the fetch failed otherwise;
  //   code 1, detail TextServerUnavailable with "HTTP <status>": an answer
  //     other than 2xx;
  //   code 2 with the path: the file cannot be written;
  //   code 3, detail "size_install": the document is larger than
  //     kMaxGameMetaBytes, is not a JSON object, or its "size_install" is not
  //     a number from 0 to kMaxGameSizeMegabytes (a fraction is truncated).
  long long LoadGameSize();

  HttpWorker& worker() { return worker_; }
  const DownloaderSettings& settings() const { return settings_; }

 private:
  struct DocumentFetch;
  // Download with the given transfer options; `sink_ok` (when given) tells
  // whether every byte reached the file.
  DownloadResult DownloadWith(const std::string& url, const std::string& file,
                              const HttpWorker::ProgressCallback& on_progress,
                              const HttpWorker::Options& options, bool* sink_ok);
  // Fetches a small document of at most `max_bytes` into the data folder's
  // `name` through a temporary name beside it, keeping it only when it
  // arrived whole with a 2xx status. Never throws.
  DocumentFetch FetchDocument(const std::string& url, const std::string& name,
                              std::uint64_t max_bytes);
  // Fetches the metadata file, throwing what LoadGameSize promises when it
  // does not arrive.
  void FetchGameMetaOrThrow();
  // The folder of the game list and the metadata file.
  std::string DataFolder() const;

  HttpWorker& worker_;
  const DownloaderSettings settings_;
};

// The install flow's process-wide HTTP client. Made on first use; destroyed
// at process exit, which waits for a transfer still running on it (setting
// its `cancelled` flag ends one within about a second).
HttpWorker& InstallHttpWorker();

// The game size of a metadata file, as LoadGameSize reads it (no fetch, the
// file is left as it is). Throws code 2 or 3 as LoadGameSize.
long long ParseGameSize(const std::string& meta_file);

}  // namespace lzelvo_setup
