/*
 * Makes remote text fit a log line: at most a given number of bytes, control characters blanked,
 * and a cut text trimmed back to a UTF-8 character boundary and marked with "...". FileExcerpt
 * applies this to the start of a file.
 */
#include "net/download_log.h"

#include <algorithm>
#include <fstream>

#include "platform/folders.h"

namespace lzelvo_setup {

std::string Excerpt(const std::string& text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 3);
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Control characters and DEL become blanks, so a quoted body cannot break or reshape a log
    // line.
    out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
  }
  if (text.size() <= limit) return out;
  // Do not end inside a UTF-8 sequence.
  std::size_t end = out.size();
  while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0xC0) --end;
  out.resize(end);
  return out + "...";
}

// A short, bounded excerpt of a file's beginning, for a log line.
std::string FileExcerpt(const std::string& file) {
  std::ifstream in(FileSystemPath(file), std::ios::binary);
  // One byte more than the limit is read so Excerpt can tell a longer file from one exactly at the
  // limit and add "...".
  std::string head(kLogExcerptBytes + 1, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  // A file that does not open reads nothing, so the excerpt is empty.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return Excerpt(head, kLogExcerptBytes);
}

}  // namespace lzelvo_setup
