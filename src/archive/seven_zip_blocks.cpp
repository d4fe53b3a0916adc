#include "archive/seven_zip_blocks.h"

#include "archive/lzma2_walk.h"
#include "platform/folders.h"

#include <lzma.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <stdexcept>

namespace w7zip {
namespace internal {
namespace {

// Limits on what a directory may claim; beyond them the directory is not
// read (the extraction then splits by size alone).
constexpr uint64_t kMaxHeaderBytes = 64ull << 20;
constexpr uint64_t kMaxCount = 1u << 22;
constexpr uint64_t kMaxCoders = 64;

enum : uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEncodedHeader = 0x17,
};

struct Malformed : std::runtime_error {
  Malformed() : std::runtime_error("malformed 7z directory") {}
};

// Bounds-checked reading of the directory's encoding.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  uint8_t Byte() {
    if (p_ == end_) throw Malformed();
    return *p_++;
  }
  // The 7z variable-length number: the leading one bits of the first byte
  // tell how many bytes follow.
  uint64_t Number() {
    const uint8_t first = Byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const uint64_t high = first & (mask - 1u);
        return value + (high << (8 * i));
      }
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A number of entries, each of which takes at least one more byte of the
  // directory: no larger than what is left, so that nothing is sized by a
  // count the directory cannot hold.
  uint64_t Count() {
    const uint64_t n = Number();
    if (n > kMaxCount || n > Left()) throw Malformed();
    return n;
  }
  uint64_t Left() const { return static_cast<uint64_t>(end_ - p_); }
  void Skip(uint64_t n) {
    if (n > static_cast<uint64_t>(end_ - p_)) throw Malformed();
    p_ += n;
  }
  std::vector<uint8_t> Bytes(uint64_t n) {
    if (n > static_cast<uint64_t>(end_ - p_)) throw Malformed();
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  // A vector of `n` bits, most significant bit first.
  std::vector<bool> Bits(uint64_t n) {
    if (n / 8 + (n % 8 != 0) > Left()) throw Malformed();
    std::vector<bool> bits(n);
    uint8_t byte = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (i % 8 == 0) byte = Byte();
      bits[i] = (byte & (0x80 >> (i % 8))) != 0;
    }
    return bits;
  }
  // Which of `n` entries are present: a non-zero first byte says all.
  std::vector<bool> Defined(uint64_t n) {
    if (Byte() != 0) return std::vector<bool>(n, true);
    return Bits(n);
  }
  // `n` may be a sum of counts: it is checked against the bytes left before
  // anything is sized by it.
  void SkipDigests(uint64_t n) {
    if (Byte() != 0) {
      if (n > Left() / 4) throw Malformed();
      Skip(4 * n);
      return;
    }
    for (bool d : Bits(n)) {
      if (d) Skip(4);
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Coder {
  std::vector<uint8_t> id;
  std::vector<uint8_t> props;
};

struct Folder {
  std::vector<Coder> coders;
  uint64_t out_streams = 0;
  uint64_t packed_streams = 0;
  bool crc_defined = false;
  uint32_t crc = 0;
  uint64_t unpack_size = 0;  // of the last output stream
};

struct StreamsInfo {
  uint64_t pack_pos = 0;
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
  std::vector<uint64_t> unpack_streams;  // per folder
  // Per unpacked stream, folder after folder: its size and checksum.
  std::vector<uint64_t> stream_sizes;
  std::vector<bool> stream_crc_defined;
  std::vector<uint32_t> stream_crcs;
};

uint32_t Le32(const std::vector<uint8_t>& b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

Folder ReadFolder(Cursor& c) {
  Folder f;
  const uint64_t coders = c.Number();
  if (coders == 0 || coders > kMaxCoders) throw Malformed();
  uint64_t in_total = 0;
  for (uint64_t i = 0; i < coders; ++i) {
    const uint8_t flags = c.Byte();
    if (flags & 0x80) throw Malformed();  // alternative methods: never written
    Coder coder;
    coder.id = c.Bytes(flags & 0x0F);
    uint64_t in = 1, out = 1;
    if (flags & 0x10) {
      in = c.Number();
      out = c.Number();
      if (in > kMaxCoders || out > kMaxCoders) throw Malformed();
    }
    if (flags & 0x20) coder.props = c.Bytes(c.Number());
    in_total += in;
    f.out_streams += out;
    f.coders.push_back(std::move(coder));
  }
  if (f.out_streams == 0) throw Malformed();
  // Bind pairs (an input fed by an output) and the inputs read from packed
  // streams name streams of this folder only.
  const uint64_t bind_pairs = f.out_streams - 1;
  for (uint64_t i = 0; i < bind_pairs; ++i) {
    if (c.Number() >= in_total || c.Number() >= f.out_streams) throw Malformed();
  }
  if (in_total < bind_pairs) throw Malformed();
  const uint64_t packed = in_total - bind_pairs;
  f.packed_streams = packed;
  if (packed > 1) {
    for (uint64_t i = 0; i < packed; ++i) {
      if (c.Number() >= in_total) throw Malformed();
    }
  }
  return f;
}

// Each section of a record comes at most once and in the order of
// `ranks` (earliest first), since what a later one counts was sized by the
// earlier ones: a section out of place or repeated is a damaged directory.
class SectionOrder {
 public:
  explicit SectionOrder(std::initializer_list<uint64_t> ranks) : ranks_(ranks) {}
  void Next(uint64_t id) {
    const auto at = std::find(ranks_.begin(), ranks_.end(), id);
    if (at == ranks_.end()) throw Malformed();
    const size_t rank = static_cast<size_t>(at - ranks_.begin()) + 1;
    if (rank <= last_) throw Malformed();
    last_ = rank;
  }

 private:
  std::vector<uint64_t> ranks_;
  size_t last_ = 0;
};

StreamsInfo ReadStreamsInfo(Cursor& c) {
  StreamsInfo s;
  bool have_substreams = false;
  bool have_sizes = false;
  std::vector<bool> digest_defined;
  std::vector<uint32_t> digests;
  SectionOrder sections{kPackInfo, kUnpackInfo, kSubStreamsInfo};
  for (;;) {
    const uint64_t id = c.Number();
    if (id == kEnd) break;
    sections.Next(id);
    if (id == kPackInfo) {
      s.pack_pos = c.Number();
      s.pack_sizes.resize(c.Count());
      SectionOrder parts{kSize, kCrc};
      for (;;) {
        const uint64_t sub = c.Number();
        if (sub == kEnd) break;
        parts.Next(sub);
        if (sub == kSize) {
          for (uint64_t& size : s.pack_sizes) size = c.Number();
        } else {
          c.SkipDigests(s.pack_sizes.size());
        }
      }
    } else if (id == kUnpackInfo) {
      if (c.Number() != kFolder) throw Malformed();
      s.folders.resize(c.Count());
      if (c.Byte() != 0) throw Malformed();  // folders stored elsewhere
      for (Folder& f : s.folders) f = ReadFolder(c);
      if (c.Number() != kCodersUnpackSize) throw Malformed();
      for (Folder& f : s.folders) {
        for (uint64_t i = 0; i < f.out_streams; ++i) f.unpack_size = c.Number();
      }
      for (;;) {
        const uint64_t sub = c.Number();
        if (sub == kEnd) break;
        if (sub != kCrc) throw Malformed();
        std::vector<bool> defined = c.Defined(s.folders.size());
        for (size_t i = 0; i < s.folders.size(); ++i) {
          s.folders[i].crc_defined = defined[i];
          if (defined[i]) s.folders[i].crc = Le32(c.Bytes(4));
        }
      }
    } else if (id == kSubStreamsInfo) {
      have_substreams = true;
      s.unpack_streams.assign(s.folders.size(), 1);
      SectionOrder parts{kNumUnpackStream, kSize, kCrc};
      for (;;) {
        const uint64_t sub = c.Number();
        if (sub == kEnd) break;
        parts.Next(sub);
        if (sub == kNumUnpackStream) {
          for (uint64_t& n : s.unpack_streams) n = c.Count();
        } else if (sub == kSize) {
          have_sizes = true;
          for (size_t i = 0; i < s.folders.size(); ++i) {
            uint64_t sum = 0;
            for (uint64_t k = 1; k < s.unpack_streams[i]; ++k) {
              const uint64_t size = c.Number();
              if (size > s.folders[i].unpack_size - sum) throw Malformed();
              sum += size;
              s.stream_sizes.push_back(size);
            }
            if (s.unpack_streams[i] > 0) s.stream_sizes.push_back(s.folders[i].unpack_size - sum);
          }
        } else {
          uint64_t count = 0;
          for (size_t i = 0; i < s.folders.size(); ++i) {
            const uint64_t n = s.unpack_streams[i];
            if (!(n == 1 && s.folders[i].crc_defined)) count += n;
          }
          if (count > c.Left()) throw Malformed();
          digest_defined = c.Defined(count);
          for (bool d : digest_defined) digests.push_back(d ? Le32(c.Bytes(4)) : 0);
        }
      }
    }
  }
  if (!have_substreams) s.unpack_streams.assign(s.folders.size(), 1);
  if (s.unpack_streams.size() != s.folders.size()) throw Malformed();
  if (!have_sizes) {
    s.stream_sizes.clear();
    for (size_t i = 0; i < s.folders.size(); ++i) {
      if (s.unpack_streams[i] > 1) throw Malformed();
      if (s.unpack_streams[i] == 1) s.stream_sizes.push_back(s.folders[i].unpack_size);
    }
  }
  uint64_t streams = 0;
  for (uint64_t n : s.unpack_streams) {
    streams += n;
    if (streams > kMaxCount) throw Malformed();
  }
  // The header indexes the three lists per stream alike.
  if (s.stream_sizes.size() != streams) throw Malformed();
  // The checksum of each stream: its folder's for a folder of one stream,
  // else the next digest of the list.
  size_t next = 0;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    const uint64_t n = s.unpack_streams[i];
    if (n == 1 && s.folders[i].crc_defined) {
      s.stream_crc_defined.push_back(true);
      s.stream_crcs.push_back(s.folders[i].crc);
      continue;
    }
    for (uint64_t k = 0; k < n; ++k) {
      const bool defined = next < digest_defined.size() && digest_defined[next];
      s.stream_crc_defined.push_back(defined);
      s.stream_crcs.push_back(defined ? digests[next] : 0);
      ++next;
    }
  }
  return s;
}

// Reads `size` bytes of the archive at `offset` after its 32-byte signature
// header.
bool ReadFromFile(std::istream& file, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
  if (size > kMaxHeaderBytes) return false;
  // Nothing is sized by what the file does not hold.
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 32) return false;
  const uint64_t length = static_cast<uint64_t>(end) - 32;
  if (offset > length || size > length - offset) return false;
  out.resize(static_cast<size_t>(size));
  file.seekg(static_cast<std::streamoff>(32 + offset));
  file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  return file.good() || (file.eof() && static_cast<uint64_t>(file.gcount()) == size);
}

// Decodes the packed directory of an encoded header: one folder of plain
// LZMA, the form 7-Zip writes.
std::vector<uint8_t> DecodeHeader(const StreamsInfo& s, std::istream& file) {
  if (s.folders.size() != 1 || s.pack_sizes.size() != 1) throw Malformed();
  const Folder& f = s.folders[0];
  static const uint8_t kLzma[] = {0x03, 0x01, 0x01};
  if (f.coders.size() != 1 || f.packed_streams != 1 || f.out_streams != 1 ||
      f.coders[0].id != std::vector<uint8_t>(kLzma, kLzma + 3) || f.coders[0].props.size() != 5) {
    throw Malformed();
  }
  if (s.pack_sizes[0] > kMaxHeaderBytes || f.unpack_size > kMaxHeaderBytes) throw Malformed();
  std::vector<uint8_t> packed;
  if (!ReadFromFile(file, s.pack_pos, s.pack_sizes[0], packed)) throw Malformed();

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, f.coders[0].props.data(), 5) != LZMA_OK) {
    throw Malformed();
  }
  // The decoder allocates the dictionary the properties name (up to 4 GiB);
  // one larger than the whole output decodes the same, so it is cut to that.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(std::min<uint64_t>(
      options->dict_size, std::max<uint64_t>(f.unpack_size, LZMA_DICT_SIZE_MIN)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  if (init != LZMA_OK) throw Malformed();
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&stream};
  // The output grows with what really decodes, not with the size the
  // directory claims.
  std::vector<uint8_t> out;
  uint8_t chunk[1 << 16];
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  lzma_ret r = LZMA_OK;
  while (out.size() < f.unpack_size && r == LZMA_OK) {
    stream.next_out = chunk;
    stream.avail_out =
        static_cast<size_t>(std::min<uint64_t>(sizeof chunk, f.unpack_size - out.size()));
    r = lzma_code(&stream, LZMA_FINISH);
    out.insert(out.end(), chunk, stream.next_out);
  }
  if (out.size() != f.unpack_size || (r != LZMA_OK && r != LZMA_STREAM_END)) throw Malformed();
  return out;
}

Layout ReadHeader(Cursor& c) {
  StreamsInfo main;
  bool have_main = false;
  SectionOrder sections{kArchiveProperties, kAdditionalStreamsInfo, kMainStreamsInfo, kFilesInfo};
  for (;;) {
    const uint64_t id = c.Number();
    if (id == kEnd) break;
    sections.Next(id);
    if (id == kArchiveProperties) {
      for (;;) {
        const uint64_t type = c.Number();
        if (type == kEnd) break;
        c.Skip(c.Number());
      }
    } else if (id == kMainStreamsInfo) {
      main = ReadStreamsInfo(c);
      have_main = true;
    } else if (id == kFilesInfo) {
      const uint64_t files = c.Count();
      std::vector<bool> empty(files, false);
      for (;;) {
        const uint64_t type = c.Number();
        if (type == kEnd) break;
        const uint64_t size = c.Number();
        if (type == kEmptyStream) {
          std::vector<uint8_t> bytes = c.Bytes(size);
          Cursor bits(bytes.data(), bytes.size());
          empty = bits.Bits(files);
        } else {
          c.Skip(size);
        }
      }
      Layout layout;
      // Streams fill the folders in order, NumUnpackStream each.
      layout.item_blocks.assign(files, -1);
      layout.items.resize(files);
      size_t folder = 0;
      size_t stream = 0;
      uint64_t offset = 0;
      uint64_t left = have_main && !main.unpack_streams.empty() ? main.unpack_streams[0] : 0;
      for (uint64_t i = 0; i < files; ++i) {
        if (empty[i]) continue;
        while (left == 0) {
          if (++folder >= main.unpack_streams.size()) throw Malformed();
          left = main.unpack_streams[folder];
          offset = 0;
        }
        if (stream >= main.stream_sizes.size()) throw Malformed();
        layout.item_blocks[i] = static_cast<int>(folder);
        ItemData& item = layout.items[i];
        item.offset = offset;
        item.size = main.stream_sizes[stream];
        item.crc_defined = main.stream_crc_defined[stream];
        item.crc = main.stream_crcs[stream];
        offset += item.size;
        ++stream;
        --left;
      }
      if (main.pack_pos > (1ull << 62)) throw Malformed();
      uint64_t pack_index = 0;
      uint64_t pack_offset = 32 + main.pack_pos;
      static const uint8_t kLzma2[] = {0x21};
      for (const Folder& f : main.folders) {
        FolderData data;
        data.unpack_size = f.unpack_size;
        data.pack_offset = pack_offset;
        for (uint64_t k = 0; k < f.packed_streams; ++k) {
          if (pack_index >= main.pack_sizes.size()) throw Malformed();
          const uint64_t size = main.pack_sizes[pack_index++];
          if (size > (1ull << 62) || pack_offset > (1ull << 62)) throw Malformed();
          if (k == 0) data.pack_size = size;
          pack_offset += size;
        }
        data.lzma2 = f.coders.size() == 1 && f.packed_streams == 1 && f.out_streams == 1 &&
                     f.coders[0].id == std::vector<uint8_t>(kLzma2, kLzma2 + 1) &&
                     f.coders[0].props.size() == 1 && f.coders[0].props[0] <= 40;
        if (data.lzma2) data.lzma2_props = f.coders[0].props[0];
        layout.folders.push_back(data);
      }
      return layout;
    } else {
      throw Malformed();  // additional streams and anything newer
    }
  }
  throw Malformed();
}

// The blocks of a directory that starts at the archive's next-header
// offset: a plain one, or one packed with LZMA.
Layout LayoutOfHeader(const std::vector<uint8_t>& header, std::istream& file) {
  Cursor c(header.data(), header.size());
  const uint64_t id = c.Number();
  if (id == kHeader) return ReadHeader(c);
  if (id != kEncodedHeader) return {};
  const std::vector<uint8_t> decoded = DecodeHeader(ReadStreamsInfo(c), file);
  Cursor d(decoded.data(), decoded.size());
  if (d.Number() != kHeader) return {};
  return ReadHeader(d);
}

}  // namespace

bool PackedHeaderStreams(const std::vector<uint8_t>& record, uint64_t* pack_pos,
                         uint64_t* pack_bytes) {
  try {
    Cursor c(record.data(), record.size());
    if (c.Number() != kEncodedHeader) return false;
    const StreamsInfo s = ReadStreamsInfo(c);
    if (s.pack_sizes.empty() || s.pack_pos > (1ull << 62)) return false;
    uint64_t bytes = 0;
    for (uint64_t size : s.pack_sizes) {
      if (size > kMaxHeaderBytes || bytes + size > kMaxHeaderBytes) return false;
      bytes += size;
    }
    *pack_pos = s.pack_pos;
    *pack_bytes = bytes;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<int> ItemBlocks(const std::string& archive_path) {
  return ReadLayout(archive_path).item_blocks;
}

std::vector<int> ItemBlocks(std::istream& archive) { return ReadLayout(archive).item_blocks; }

Layout ReadLayout(const std::string& archive_path) {
  try {
    std::ifstream file(lzelvo_setup::FileSystemPath(archive_path), std::ios::binary);
    return ReadLayout(file);
  } catch (const std::exception&) {
    return {};
  }
}

Layout ReadLayout(std::istream& file) {
  try {
    uint8_t start[32];
    if (!file.read(reinterpret_cast<char*>(start), sizeof start)) return {};
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    for (int i = 0; i < 6; ++i) {
      if (start[i] != kSignature[i]) return {};
    }
    auto le64 = [&](int at) {
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | start[at + i];
      return v;
    };
    const uint64_t next_offset = le64(12);
    const uint64_t next_size = le64(20);
    if (next_size == 0 || next_size > kMaxHeaderBytes || next_offset > (1ull << 62)) return {};
    std::vector<uint8_t> header;
    if (!ReadFromFile(file, next_offset, next_size, header)) return {};
    return LayoutOfHeader(header, file);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<Lzma2Start> Lzma2Starts(std::istream& file, const FolderData& folder) {
  try {
    if (!folder.lzma2) return {};
    Lzma2StartWalk walk(folder.pack_size, folder.unpack_size);
    file.clear();
    // Header by header: the chunks' data is passed over unread.
    while (walk.state() == Lzma2StartWalk::State::kWalking) {
      walk.Skip(walk.Skippable());
      uint8_t head[6];
      const uint64_t want = std::min<uint64_t>(
          sizeof head, folder.pack_size - std::min(walk.packed(), folder.pack_size));
      if (want == 0) return {};
      file.seekg(static_cast<std::streamoff>(folder.pack_offset + walk.packed()));
      if (!file.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(want))) return {};
      // Fed up to the chunk's header end only; the rest is data to pass over.
      size_t fed = 0;
      while (fed < want && walk.Skippable() == 0 &&
             walk.state() == Lzma2StartWalk::State::kWalking) {
        walk.Feed(head + fed, 1);
        ++fed;
      }
    }
    if (walk.state() != Lzma2StartWalk::State::kEnded) return {};
    return walk.starts();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace internal
}  // namespace w7zip
