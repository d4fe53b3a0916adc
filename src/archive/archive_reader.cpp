/*
 * Opens 7z archives with libarchive and makes the first pass over their directory. Open reads a
 * plain file with libarchive's own reader, or reads a registered GrowingArchive through
 * GrowingSource's callbacks. The deleter of Reader holds that source, so the source stays alive
 * while libarchive may call back. ReadItem converts each header into an Item, CheckItem rejects
 * unsafe names and links, and Survey combines the two for every header and adds up the sizes.
 */
#include "archive/archive_reader.h"

#include "archive/archive_error.h"
#include "archive/growing_archive.h"
#include "archive/path_safety.h"
#include "platform/folders.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace w7zip {
namespace internal {

void ReaderFree::operator()(archive* a) const { archive_read_free(a); }

namespace {

// 128 KiB (131072 bytes): the block size of the file reader and the size of GrowingSource's
// buffer.
constexpr size_t kReadBlock = 128 << 10;

// Throws why libarchive could not open `path`: an unknown format as
// kIsNotArchive (libarchive says EILSEQ, its ARCHIVE_ERRNO_FILE_FORMAT, not
// exported by its header), anything else with libarchive's text, which
// usually quotes the file already.
[[noreturn]] void ThrowOpenError(archive* reader, const std::string& path) {
  const int code = archive_errno(reader);
  if (code == EILSEQ) throw std::system_error(kIsNotArchive, w7zip_category(), path);
  const char* raw = archive_error_string(reader);
  std::string text = raw ? raw : "cannot open";
  // The path is prefixed only when libarchive's text does not already contain it.
  if (text.find(path) == std::string::npos) text = path + ": " + text;
  // A missing or zero errno is reported as EIO.
  throw std::system_error(code > 0 ? code : EIO, std::generic_category(), text);
}

// The UTF-8 text of a wide name of libarchive; "" when there is none or it
// is no valid text (an unpaired surrogate of a UTF-16 name).
std::string FromWide(const wchar_t* wide) {
  if (wide == nullptr) return std::string();
  try {
    return lzelvo_setup::WideToUtf8(wide);
  } catch (const std::range_error&) {
    return std::string();
  }
}

// A reader of a growing archive at libarchive's position.
struct GrowingSource {
  explicit GrowingSource(GrowingArchive& growing) : reader(growing) {}
  GrowingArchiveReader reader;
  uint64_t position = 0;
  std::vector<char> buffer = std::vector<char>(kReadBlock);

  // ReadAt returns a byte count or one of two negative sentinels. A sentinel sets libarchive's
  // error and returns -1, which fails the read. A count moves the position forward, and a count of
  // 0 tells libarchive that the data has ended.
  static la_ssize_t Read(struct archive* a, void* data, const void** block) {
    auto* self = static_cast<GrowingSource*>(data);
    std::string unreadable;
    const int64_t got =
        self->reader.ReadAt(self->position, self->buffer.data(), self->buffer.size(), &unreadable);
    if (got == GrowingArchiveReader::kDownloadFailed) {
      archive_set_error(a, EIO, "%s: the download of the archive ended without it",
                        self->reader.archive().path().c_str());
      return -1;
    }
    if (got == GrowingArchiveReader::kUnreadable) {
      archive_set_error(a, EIO, "%s: cannot read the archive", unreadable.c_str());
      return -1;
    }
    self->position += static_cast<uint64_t>(got);
    *block = self->buffer.data();
    return static_cast<la_ssize_t>(got);
  }

  // The target is computed from the start, the current position or the archive's size. For
  // example, position 100 with SEEK_CUR and offset -30 gives 70. A target before 0 is refused with
  // ARCHIVE_FATAL.
  static la_int64_t Seek(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<GrowingSource*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(self->position);
    if (whence == SEEK_END) base = static_cast<int64_t>(self->reader.archive().size());
    const int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    self->position = static_cast<uint64_t>(target);
    return target;
  }

  // The skip is clamped to the bytes left. For example, size 1000, position 900 and a request of
  // 500 skip 100. A request of zero or less skips nothing.
  static la_int64_t Skip(struct archive*, void* data, la_int64_t request) {
    auto* self = static_cast<GrowingSource*>(data);
    if (request <= 0) return 0;
    const uint64_t end = self->reader.archive().size();
    const uint64_t step = std::min<uint64_t>(static_cast<uint64_t>(request),
                                             end > self->position ? end - self->position : 0);
    self->position += step;
    return static_cast<la_int64_t>(step);
  }
};

// The source is attached to the deleter before opening, so the callback data outlives the archive
// even when opening throws. Only the 7z format is enabled.
Reader OpenGrowing(GrowingArchive& growing, const std::string& path) {
  Reader reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  auto source = std::make_shared<GrowingSource>(growing);
  reader.get_deleter().source = source;
  archive_read_support_format_7zip(reader.get());
  archive_read_set_callback_data(reader.get(), source.get());
  archive_read_set_read_callback(reader.get(), &GrowingSource::Read);
  archive_read_set_seek_callback(reader.get(), &GrowingSource::Seek);
  archive_read_set_skip_callback(reader.get(), &GrowingSource::Skip);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) ThrowOpenError(reader.get(), path);
  return reader;
}

}  // namespace

// An empty path is checked first, then the GrowingArchive registry, so a registered path never
// reaches the file reader. A path that is not valid UTF-8 raises EILSEQ.
Reader Open(const std::string& path) {
  // libarchive reads standard input for an empty name.
  if (path.empty()) throw std::system_error(ENOENT, std::generic_category(), path);
  if (GrowingArchive* growing = FindGrowingArchive(path)) return OpenGrowing(*growing, path);
  std::wstring wide;
  try {
    wide = lzelvo_setup::Utf8ToWide(path);
  } catch (const std::range_error&) {
    throw std::system_error(EILSEQ, std::generic_category(), path);
  }
  Reader reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_filename_w(reader.get(), wide.c_str(), kReadBlock) != ARCHIVE_OK) {
    ThrowOpenError(reader.get(), path);
  }
  return reader;
}

// A symlink is recognised by its type or by either form of its target. Targets are taken only from
// the wide forms, so an unreadable target stays "".
Item ReadItem(archive_entry* entry) {
  Item item;
  item.name = FromWide(archive_entry_pathname_w(entry));
  // A link is a link even when its target cannot be read; CheckItem then
  // refuses it.
  item.symlink = archive_entry_filetype(entry) == AE_IFLNK ||
                 archive_entry_symlink(entry) != nullptr ||
                 archive_entry_symlink_w(entry) != nullptr;
  item.hardlink =
      archive_entry_hardlink(entry) != nullptr || archive_entry_hardlink_w(entry) != nullptr;
  if (item.symlink) item.symlink_target = FromWide(archive_entry_symlink_w(entry));
  if (item.hardlink) item.hardlink_target = FromWide(archive_entry_hardlink_w(entry));
  return item;
}

// The name is checked first. A symlink's target is judged relative to the item's name, and a
// hardlink's target as a path of its own.
void CheckItem(const Item& item, const std::string& archive_path) {
  if (item.name.empty()) {
    throw std::runtime_error(archive_path + ": an item's name cannot be read as text");
  }
  if (!IsSafeItemPath(item.name)) ThrowUnsafe(item.name);
  if (item.symlink && !IsSafeLinkTarget(item.name, item.symlink_target)) ThrowUnsafe(item.name);
  if (item.hardlink && !IsSafeItemPath(item.hardlink_target)) ThrowUnsafe(item.name);
}

// Headers are read while libarchive answers OK or WARN; any end other than EOF raises through
// ThrowHeaderError. sizes gets one entry per header, in header order. For example, a folder, a
// 10-byte file and a link give {0, 10, 0} with a total of 10.
Directory Survey(const std::string& path) {
  Reader reader = Open(path);
  Directory dir;
  std::set<std::string> names;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    const Item item = ReadItem(entry);
    CheckItem(item, path);
    if (item.symlink || item.hardlink) dir.independent = false;
    // Two names with the same NameKey count as a repeat. Once independent is false, the set is no
    // longer filled.
    if (dir.independent && !names.insert(NameKey(item.name)).second) dir.independent = false;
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
