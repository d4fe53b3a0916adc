/*
 * Lists an archive's regular files and folders by reading its headers with libarchive, then adds
 * the CRC32s that the 7z directory records; also computes the same CRC32 for a file on disk. Every
 * libarchive entry gets a slot in listed_at, holding -1 when the entry is skipped. This keeps the
 * i-th header lined up with the i-th item of internal::ReadLayout even when links are skipped.
 */
#include "archive/listing.h"

#include "archive/archive_error.h"
#include "archive/archive_reader.h"
#include "archive/seven_zip_blocks.h"
#include "platform/folders.h"

// After the program's headers: on Windows libarchive's header brings
// windows.h, whose GetFreeSpace macro would rename folders.h's function.
#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace w7zip {

std::vector<ListedItem> ListItems(const std::string& archive_path) {
  std::vector<ListedItem> items;
  // Per directory item (listed or not), so the layout's CRCs line up.
  std::vector<int> listed_at;
  {
    const lzelvo_setup::ScopedUtf8TextLocale utf8_names;
    internal::Reader reader = internal::Open(archive_path);
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           r == ARCHIVE_WARN) {
      const internal::Item item = internal::ReadItem(entry);
      internal::CheckItem(item, archive_path);
      const auto type = archive_entry_filetype(entry);
      if (item.symlink || item.hardlink || (type != AE_IFREG && type != AE_IFDIR)) {
        listed_at.push_back(-1);
        continue;
      }
      ListedItem listed;
      listed.folder = type == AE_IFDIR;
      for (char c : item.name) listed.name += c == '\\' ? '/' : c;
      while (!listed.name.empty() && listed.name.back() == '/') listed.name.pop_back();
      // A file whose size is not set in its header keeps size 0.
      if (!listed.folder && archive_entry_size_is_set(entry)) {
        listed.size = static_cast<uint64_t>(archive_entry_size(entry));
      }
      listed_at.push_back(static_cast<int>(items.size()));
      items.push_back(std::move(listed));
    }
    if (r != ARCHIVE_EOF) internal::ThrowHeaderError(reader.get(), archive_path);
  }
  const internal::Layout layout = internal::ReadLayout(archive_path);
  // When the counts differ the entries cannot be paired, so no CRC is filled in.
  if (layout.items.size() == listed_at.size()) {
    for (size_t i = 0; i < listed_at.size(); ++i) {
      if (listed_at[i] < 0) continue;
      ListedItem& item = items[static_cast<size_t>(listed_at[i])];
      const internal::ItemData& data = layout.items[i];
      // A directory that disagrees with libarchive's reading is not trusted.
      if (item.folder || data.size != item.size) continue;
      item.crc_defined = data.crc_defined;
      item.crc = data.crc;
    }
  }
  return items;
}

bool FileCrc32(const std::string& path, uint32_t* crc) {
  std::ifstream in;
  try {
    in.open(lzelvo_setup::FileSystemPath(path), std::ios::binary);
  } catch (const std::range_error&) {
    return false;
  }
  if (!in) return false;
  std::vector<char> buffer(1 << 16);
  uint32_t value = 0;
  // The last read stops short with failbit set but still reports its partial count in gcount, so
  // those bytes are hashed before the loop ends; the CRC is chained from 0 across reads.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) {
      value = lzma_crc32(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(got),
                         value);
    }
  }
  // The end of the file sets failbit as well; only badbit marks a read error.
  if (in.bad()) return false;
  *crc = value;
  return true;
}

}  // namespace w7zip
