/*
 * Maps a 7z archive so that chosen files can be unpacked from their blocks alone. MapArchive lists
 * folders and regular files through libarchive, numbering every entry, links included, so that the
 * numbers match the Layout's items. It then takes each file's block and checksum, and each block's
 * byte span, from the Layout of a registered GrowingArchive or of the file. ExtractFiles turns the
 * chosen files into item ranges, one per block, and unpacks them range by range through
 * ExtractRange, with Control reporting progress and asking for cancel.
 */
#include "archive/selective_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "archive/archive_error.h"
#include "archive/archive_reader.h"
#include "archive/disk_writer.h"
#include "archive/extract_range.h"
#include "archive/growing_archive.h"
#include "archive/seven_zip_blocks.h"
#include "platform/folders.h"

namespace w7zip {

namespace {

// Turns "\" into "/" and strips every trailing slash: "data\sub\\" gives "data/sub".
std::string SlashName(const std::string& stored) {
  std::string name;
  for (char c : stored) name += c == '\\' ? '/' : c;
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Progress and cancel of the ranges, on the calling thread.
class Control : public internal::RangeControl {
 public:
  Control(const ProgressCallback& progress, const CancelCallback& cancel, uint64_t total)
      : progress_(progress), cancel_(cancel), total_(total) {}
  bool BeforeItem() override { return cancel_ && cancel_(); }
  // Returning true asks the range to stop; `completed` is capped at total so the callback never
  // sees more than it was told.
  bool Advance(uint64_t size) override {
    completed_ += size;
    if (progress_) progress_(total_, std::min(completed_, total_));
    return cancel_ && cancel_();
  }

 private:
  // Held by reference, so the callbacks must outlive the Control.
  const ProgressCallback& progress_;
  const CancelCallback& cancel_;
  const uint64_t total_;
  uint64_t completed_ = 0;
};

}  // namespace

ArchiveMap MapArchive(const std::string& archive_path, uint64_t data_end) {
  const lzelvo_setup::ScopedUtf8TextLocale utf8_names;
  ArchiveMap map;
  size_t items = 0;
  {
    internal::Reader reader = internal::Open(archive_path);
    archive_entry* entry = nullptr;
    int r;
    // `items` counts every entry, links and folders too, so file.item is the entry's index in
    // directory order.
    for (; (r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN;
         ++items) {
      const internal::Item item = internal::ReadItem(entry);
      internal::CheckItem(item, archive_path);
      const auto type = archive_entry_filetype(entry);
      if (item.symlink || item.hardlink) continue;
      if (type == AE_IFDIR) {
        map.folders.push_back(SlashName(item.name));
      } else if (type == AE_IFREG) {
        MappedFile file;
        file.name = SlashName(item.name);
        file.item = items;
        if (archive_entry_size_is_set(entry)) {
          file.size = static_cast<uint64_t>(archive_entry_size(entry));
        }
        map.files.push_back(std::move(file));
      }
    }
    // Any end other than ARCHIVE_EOF (a fatal read) raises as a damaged header.
    if (r != ARCHIVE_EOF) internal::ThrowHeaderError(reader.get(), archive_path);
  }
  GrowingArchive* growing = internal::FindGrowingArchive(archive_path);
  const internal::Layout layout =
      growing ? internal::GrowingLayout(*growing) : internal::ReadLayout(archive_path);
  // Files are matched to the Layout by entry index, so both must count the same entries.
  if (layout.items.size() != items || layout.item_blocks.size() != items) {
    throw std::runtime_error(archive_path + ": the directory cannot be mapped");
  }
  for (MappedFile& file : map.files) {
    const internal::ItemData& data = layout.items[file.item];
    if (data.size != file.size) {
      throw std::runtime_error(archive_path + ": the directory cannot be mapped");
    }
    // An empty file gets no block even if the Layout names one, so BlocksOf never asks for its
    // bytes.
    file.block = file.size > 0 ? layout.item_blocks[file.item] : -1;
    file.crc_defined = data.crc_defined;
    file.crc = data.crc;
  }
  for (size_t k = 0; k < layout.folders.size(); ++k) {
    const uint64_t first = layout.folders[k].pack_offset;
    // Each block ends where the next begins, the last at data_end: pack offsets 32 and 5000 with
    // data_end 9000 give spans {32, 4968} and {5000, 4000}.
    uint64_t end = k + 1 < layout.folders.size() ? layout.folders[k + 1].pack_offset : data_end;
    // A directory that does not say where a block ends: its first stream.
    if (end <= first) end = first + layout.folders[k].pack_size;
    map.blocks.push_back({first, end - first});
  }
  return map;
}

std::vector<int> BlocksOf(const ArchiveMap& map, const std::vector<size_t>& files) {
  std::vector<int> blocks;
  for (size_t f : files) {
    if (map.files[f].block >= 0) blocks.push_back(map.files[f].block);
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  return blocks;
}

void ExtractFiles(const std::string& archive_path, const std::string& destination,
                  const ArchiveMap& map, const std::vector<size_t>& files,
                  const ProgressCallback& progress, const CancelCallback& cancel) {
  const lzelvo_setup::ScopedUtf8TextLocale utf8_names;
  // One range of items per block, from its first chosen item to its last;
  // an empty file is a range of its own.
  std::map<size_t, size_t> ranges;  // first item -> end
  std::map<int, std::pair<size_t, size_t>> by_block;
  for (size_t f : files) {
    const MappedFile& file = map.files[f];
    if (file.block < 0) {
      // An empty file needs no block; it is the range [item, item + 1) of its own.
      ranges[file.item] = std::max(ranges[file.item], file.item + 1);
      continue;
    }
    auto found = by_block.find(file.block);
    if (found == by_block.end()) {
      by_block[file.block] = {file.item, file.item + 1};
    } else {
      found->second.first = std::min(found->second.first, file.item);
      found->second.second = std::max(found->second.second, file.item + 1);
    }
  }
  for (const auto& [block, range] : by_block) {
    ranges[range.first] = std::max(ranges[range.first], range.second);
  }
  uint64_t total = 0;
  // Counts every mapped file inside a range, including unchosen ones between chosen items of a
  // block, since those are written too.
  for (const MappedFile& file : map.files) {
    for (const auto& [first, end] : ranges) {
      if (file.item >= first && file.item < end) total += file.size;
    }
  }
  const std::string root = internal::PrepareDestination(destination);
  ExtractCallback callback(nullptr, nullptr);
  Control control(progress, cancel, total);
  // Reports the total before any item is written.
  if (progress) progress(total, 0);
  for (const auto& [first, end] : ranges) {
    internal::ItemRange range(first, end);
    // A true result ends the whole unpacking at once; otherwise a failure the callback recorded is
    // raised before the next range starts.
    if (internal::ExtractRange(archive_path, root, range, callback, control, nullptr)) return;
    callback.ThrowIfFailed();
  }
}

}  // namespace w7zip
