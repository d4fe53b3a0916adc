// The downloader itself: a plain GET into a file and the connectivity probe.
// The archive download, the small documents and byte ranges are in
// archive_download.cpp, documents.cpp and range_fetch.cpp.
#include "net/downloader.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <utility>

#include "base/error.h"
#include "net/download_log.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

// The worker is held by reference and must outlive the Downloader; the settings are moved into it.
Downloader::Downloader(HttpWorker& worker, DownloaderSettings settings)
    : worker_(worker), settings_(std::move(settings)) {}

HttpWorker& InstallHttpWorker() {
  // One worker for the whole process, built on the first call; C++ makes that first construction
  // thread-safe.
  static HttpWorker worker;
  return worker;
}

DownloadResult Downloader::Download(const std::string& url, const std::string& file,
                                    const HttpWorker::ProgressCallback& on_progress) {
  // No flag for the file stream is requested, so write failures are not reported to callers of
  // Download.
  return DownloadWith(url, file, on_progress, DownloadOptions(settings_), nullptr);
}

DownloadResult Downloader::DownloadWith(const std::string& url, const std::string& file,
                                        const HttpWorker::ProgressCallback& on_progress,
                                        const HttpWorker::Options& options, bool* sink_ok) {
  sentry().breadcrumb_writer(kDownloaderCategory) << "Download: " << url << ", " << file;
  // Shared ownership keeps the stream alive for as long as any copy of the sink callback exists;
  // trunc overwrites any earlier file of that name.
  auto out =
      std::make_shared<std::ofstream>(FileSystemPath(file), std::ios::binary | std::ios::trunc);
  HttpWorker::Status status = worker_
                                  .get(
                                      url, {},
                                      [out](const char* data, std::size_t size) {
                                        out->write(data, static_cast<std::streamsize>(size));
                                      },
                                      on_progress, options)
                                  .get();
  out->close();
  // False when the file did not open or any write or the close failed.
  if (sink_ok) *sink_ok = !out->fail();
  DownloadResult result{status.code, status.message, status.http_code};
  result.cancelled = status.cancelled;
  result.too_large = status.too_large;
  // Any transport failure except an exceeded limit costs one probe request; if the probe finds no
  // connection, the result becomes kConnection with no message, so callers show the connection
  // text.
  if (result.code != 0 && !result.too_large && !IsConnected()) {
    result.code = error::kConnection;
    result.message.clear();
  }
  return result;
}

bool Downloader::IsConnected() {
  const auto started = std::chrono::steady_clock::now();
  HttpWorker::Status status =
      worker_.get(settings_.probe_url, {}, nullptr, nullptr, DownloadOptions(settings_)).get();
  // The status and the elapsed time of the probe are judged together by ProbeFoundConnection with
  // the settings.
  return ProbeFoundConnection(status, std::chrono::steady_clock::now() - started, settings_);
}

}  // namespace lzelvo_setup
