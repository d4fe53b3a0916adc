// The downloader's log lines: their category and the bounded excerpts of
// remote texts they quote.
#pragma once

#include <cstddef>
#include <string>

namespace lzelvo_setup {

// Breadcrumb category of every downloader step.
inline constexpr char kDownloaderCategory[] = "Downloader";

// Longest piece of a remote text (a body, a parser's message quoting it, an
// address) that goes into a log line.
inline constexpr std::size_t kLogExcerptBytes = 200;
inline constexpr std::size_t kLogUrlBytes = 1000;

// At most `limit` bytes of `text` for a log line: control characters become
// blanks, and a longer text is cut (not inside a UTF-8 sequence) and ends
// in "...".
std::string Excerpt(const std::string& text, std::size_t limit = kLogExcerptBytes);

// Excerpt of the first kLogExcerptBytes of a file (an error page); "" when
// it does not open.
std::string FileExcerpt(const std::string& file);

}  // namespace lzelvo_setup
