#include "archive/archive_reader.h"

#include "archive/archive_error.h"
#include "archive/path_safety.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>

namespace w7zip {
namespace internal {

void ReaderFree::operator()(archive* a) const { archive_read_free(a); }

namespace {

la_ssize_t ReadSource(archive* a, void* data, const void** buffer) {
  auto* source = static_cast<Source*>(data);
  std::streamsize n =
      source->file.sgetn(source->block.data(), static_cast<std::streamsize>(source->block.size()));
  if (n < 0) {
    archive_set_error(a, EIO, "read error");
    return -1;
  }
  *buffer = source->block.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t SeekSource(archive*, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(data);
  std::ios_base::seekdir dir = whence == SEEK_SET   ? std::ios_base::beg
                               : whence == SEEK_CUR ? std::ios_base::cur
                                                    : std::ios_base::end;
  std::streamoff pos = source->file.pubseekoff(offset, dir, std::ios_base::in);
  return pos < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(pos);
}

la_int64_t SkipSource(archive*, void* data, la_int64_t request) {
  auto* source = static_cast<Source*>(data);
  std::streamoff before = source->file.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  std::streamoff after = source->file.pubseekoff(request, std::ios_base::cur, std::ios_base::in);
  if (before < 0 || after < 0) return 0;
  return static_cast<la_int64_t>(after - before);
}

}  // namespace

Reader Open(const std::string& path, Source& source) {
  if (!source.file.open(std::filesystem::u8path(path), std::ios_base::in | std::ios_base::binary)) {
    int code = errno != 0 ? errno : ENOENT;
    throw std::system_error(code, std::generic_category(), path);
  }
  Reader reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_format_7zip(reader.get());
  archive_read_set_read_callback(reader.get(), ReadSource);
  archive_read_set_seek_callback(reader.get(), SeekSource);
  archive_read_set_skip_callback(reader.get(), SkipSource);
  archive_read_set_callback_data(reader.get(), &source);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    // libarchive reports an unknown format with EILSEQ (its
    // ARCHIVE_ERRNO_FILE_FORMAT, not exported by its header).
    if (archive_errno(reader.get()) == EILSEQ) {
      throw std::system_error(kIsNotArchive, w7zip_category(), path);
    }
    int code = archive_errno(reader.get());
    const char* text = archive_error_string(reader.get());
    throw std::system_error(code > 0 ? code : EIO, std::generic_category(),
                            path + ": " + (text ? text : "cannot open"));
  }
  return reader;
}

std::string EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  return name ? name : "";
}

Directory Survey(const std::string& path) {
  Source source;
  Reader reader = Open(path, source);
  Directory dir;
  std::set<std::string> names;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    std::string name = EntryName(entry);
    if (!IsSafeItemPath(name)) ThrowUnsafe(name);
    if (const char* link = archive_entry_symlink_utf8(entry)) {
      if (!IsSafeLinkTarget(name, link)) ThrowUnsafe(name);
      dir.independent = false;
    }
    if (const char* link = archive_entry_hardlink_utf8(entry)) {
      if (!IsSafeItemPath(link)) ThrowUnsafe(name);
      dir.independent = false;
    }
    if (dir.independent && !names.insert(NameKey(name)).second) dir.independent = false;
    uint64_t size = 0;
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
      size = static_cast<uint64_t>(archive_entry_size(entry));
    }
    dir.total += size;
    dir.sizes.push_back(size);
  }
  if (r != ARCHIVE_EOF) ThrowHeaderError(reader.get(), path);
  return dir;
}

}  // namespace internal
}  // namespace w7zip
