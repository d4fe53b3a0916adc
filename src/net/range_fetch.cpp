// One byte range of a remote file, as the unpacking while downloading and
// the repair fetch them.
#include "net/downloader.h"

#include <fstream>
#include <list>
#include <memory>

#include "net/download_log.h"
#include "net/resume_decision.h"
#include "platform/folders.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

bool Downloader::FetchRange(const std::string& url, std::uint64_t first, std::uint64_t last,
                            std::uint64_t size, const std::string& file) {
  if (last < first || last >= size) return false;
  struct Range {
    ResponseHeaders headers;
    bool fits = false;
    std::uint64_t bytes = 0;
    std::ofstream out;
  };
  auto range = std::make_shared<Range>();
  range->out.open(FileSystemPath(file), std::ios::binary | std::ios::trunc);
  if (!range->out) return false;
  const std::uint64_t length = last - first + 1;
  HttpWorker::Options options = HttpsOnly(DownloadOptions(settings_));
  options.on_header = [range](const std::string& line) { range->headers.OnLine(line); };
  options.on_body = [range, first, last, size, length](const char* data, std::size_t n) {
    if (range->bytes == 0 && !range->fits) {
      ContentRange answer;
      range->fits = range->headers.status == 206 &&
                    ParseContentRange(range->headers.content_range, &answer) &&
                    answer.first == first && answer.last == last &&
                    answer.total == static_cast<std::int64_t>(size);
      if (!range->fits) return false;
    }
    if (range->bytes + n > length) return false;
    range->out.write(data, static_cast<std::streamsize>(n));
    range->bytes += n;
    return static_cast<bool>(range->out);
  };
  const std::list<std::string> header_lines = {"Range: bytes=" + std::to_string(first) + "-" +
                                               std::to_string(last)};
  HttpWorker::Status status = worker_.get(url, header_lines, nullptr, nullptr, options).get();
  range->out.close();
  const bool whole = status.code == 0 && !status.cancelled && !worker_.CancelRequested() &&
                     range->fits && range->bytes == length && !range->out.fail();
  sentry().breadcrumb_writer(kDownloaderCategory)
      << "Range " << first << "-" << last << " of " << Excerpt(url, kLogUrlBytes) << ": "
      << (whole ? "received" : "not served") << " (HTTP " << range->headers.status << ")";
  if (!whole) RemoveFileQuietly(file);
  return whole;
}

}  // namespace lzelvo_setup
