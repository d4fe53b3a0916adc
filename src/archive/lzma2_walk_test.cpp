// The start points of an LZMA2 stream found as its bytes arrive: the same
// points however the bytes are cut into arrivals (a chunk header split
// between two of them included), stored chunks that reset the dictionary,
// a stream without any point beyond its start, and damaged streams.
#include "archive/lzma2_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace w7zip {
namespace internal {
namespace {

using State = Lzma2StartWalk::State;

// An LZMA2 stream written chunk by chunk; the chunks' data is filler (the
// walk never decodes), the start points expected are noted as it grows.
class Stream {
 public:
  // A compressed chunk: `control` 0x80 (nothing reset), 0xA0 (state),
  // 0xC0 (state and properties) or 0xE0 (also the dictionary).
  Stream& Compressed(uint8_t control, uint32_t unpacked, uint32_t packed) {
    const uint32_t u = unpacked - 1;
    const uint32_t p = packed - 1;
    bytes.push_back(static_cast<uint8_t>(control | (u >> 16)));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(p >> 8));
    bytes.push_back(static_cast<uint8_t>(p));
    if (control >= 0xC0) bytes.push_back(0x5D);  // lc/lp/pb
    bytes.insert(bytes.end(), packed, 0xA5);
    unpacked_size += unpacked;
    return *this;
  }
  // A chunk of stored bytes: `control` 0x01 (resets the dictionary) or 0x02.
  Stream& Stored(uint8_t control, uint32_t size) {
    bytes.push_back(control);
    bytes.push_back(static_cast<uint8_t>((size - 1) >> 8));
    bytes.push_back(static_cast<uint8_t>(size - 1));
    bytes.insert(bytes.end(), size, 0x5A);
    unpacked_size += size;
    return *this;
  }
  // The next chunk written starts a piece.
  Stream& Start() {
    expected.push_back({bytes.size(), unpacked_size});
    return *this;
  }
  Stream& End() {
    bytes.push_back(0x00);
    return *this;
  }

  std::vector<uint8_t> bytes;
  uint64_t unpacked_size = 0;
  std::vector<Lzma2Start> expected;
};

std::string Describe(const std::vector<Lzma2Start>& starts) {
  std::string s;
  for (const Lzma2Start& start : starts) {
    s += "{" + std::to_string(start.packed) + "," + std::to_string(start.unpacked) + "} ";
  }
  return s;
}

struct Case {
  const char* name;
  Stream stream;
  State end_state;
  // Sizes the directory claims, when they differ from the stream's.
  int64_t pack_size_change = 0;
  int64_t unpack_size_change = 0;
};

std::vector<Case> Cases() {
  return {
      {"pieces that each reset the dictionary",
       Stream()
           .Start()
           .Compressed(0xE0, 2 << 20, 40000)
           .Compressed(0x80, 1 << 16, 300)
           .Compressed(0xA0, 70000, 5000)
           .Start()
           .Compressed(0xE0, 1 << 20, 65536)
           .Compressed(0xC0, 100, 20)
           .Start()
           .Compressed(0xE0, 1, 1)
           .End(),
       State::kEnded},
      {"a stored chunk that resets the dictionary before a compressed one",
       Stream()
           .Start()
           .Compressed(0xE0, 500000, 30000)
           .Start()
           .Stored(0x01, 65536)
           .Stored(0x02, 10)
           .Compressed(0xC0, 300000, 20000)
           .End(),
       State::kEnded},
      {"stored chunks to the end after a dictionary reset",
       Stream()
           .Start()
           .Stored(0x01, 1000)
           .Compressed(0xC0, 4000, 900)
           .Start()
           .Stored(0x01, 65536)
           .Stored(0x02, 65536)
           .End(),
       State::kEnded},
      {"a stored dictionary reset followed by a chunk without new properties is no start",
       Stream()
           .Start()
           .Compressed(0xE0, 4000, 900)
           .Stored(0x01, 200)
           .Compressed(0xA0, 4000, 900)
           .End(),
       State::kEnded},
      {"no start point beyond the stream's first",
       Stream()
           .Start()
           .Compressed(0xE0, 2 << 20, 65536)
           .Compressed(0x80, 2 << 20, 65536)
           .Compressed(0xA0, 2 << 20, 65536)
           .Compressed(0xC0, 2 << 20, 65536)
           .Stored(0x02, 65536)
           .End(),
       State::kEnded},
      {"a first chunk that keeps a dictionary there is none of",
       Stream().Compressed(0xC0, 4000, 900).Compressed(0xE0, 4000, 900).End(), State::kDamaged},
      {"a stream of stored chunks that never resets",
       Stream().Stored(0x02, 100).Stored(0x02, 100).End(), State::kDamaged},
      {"chunks that unpack to more than the directory says",
       Stream().Start().Compressed(0xE0, 4000, 900).Compressed(0x80, 4000, 900).End(),
       State::kDamaged, 0, -1},
      {"chunks that unpack to less than the directory says",
       Stream().Start().Compressed(0xE0, 4000, 900).End(), State::kDamaged, 0, 1},
      {"a stream cut before its end marker",
       Stream().Start().Compressed(0xE0, 4000, 900).Compressed(0x80, 4000, 900), State::kDamaged},
      {"a chunk whose data runs past the packed size",
       Stream().Start().Compressed(0xE0, 4000, 900).End(), State::kDamaged, -2},
  };
}

// Feeds `stream` in arrivals of `piece` bytes (the last one shorter), each
// time checking that no start point below settled() is still missing.
void Walk(const Case& c, size_t piece) {
  const Stream& s = c.stream;
  const uint64_t pack_size = s.bytes.size() + c.pack_size_change;
  const uint64_t unpack_size = s.unpacked_size + c.unpack_size_change;
  Lzma2StartWalk walk(pack_size, unpack_size);
  const size_t limit = std::min<size_t>(s.bytes.size(), pack_size);
  for (size_t at = 0; at < limit; at += piece) {
    walk.Feed(s.bytes.data() + at, std::min(piece, limit - at));
    if (walk.state() != State::kWalking) continue;
    for (const Lzma2Start& expected : s.expected) {
      if (expected.unpacked >= walk.settled()) break;
      bool found = false;
      for (const Lzma2Start& start : walk.starts()) {
        found = found || (start.packed == expected.packed && start.unpacked == expected.unpacked);
      }
      ASSERT_TRUE(found) << "a start point below settled() is missing after " << at + piece
                         << " bytes: " << expected.unpacked;
    }
  }
  ASSERT_EQ(walk.state(), c.end_state);
  if (c.end_state == State::kEnded) {
    EXPECT_EQ(Describe(walk.starts()), Describe(s.expected));
    EXPECT_EQ(walk.settled(), UINT64_MAX);
  }
}

TEST(Lzma2StartWalkTest, FindsTheSameStartPointsHoweverTheBytesArrive) {
  // 1 to 7 bytes an arrival cut every header (3, 5 or 6 bytes long) at
  // every place; a whole stream at once is the other end.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {1, 2, 3, 4, 5, 7, 4096, 1 << 30}) {
      SCOPED_TRACE("arrivals of " + std::to_string(piece) + " bytes");
      Walk(c, piece);
    }
  }
}

TEST(Lzma2StartWalkTest, PassesOverChunkDataUnread) {
  Stream s;
  s.Start().Compressed(0xE0, 1 << 20, 60000).Start().Compressed(0xE0, 1 << 20, 50000).End();
  Lzma2StartWalk walk(s.bytes.size(), s.unpacked_size);
  size_t at = 0;
  size_t read = 0;
  while (walk.state() == State::kWalking) {
    at += static_cast<size_t>(walk.Skippable());
    walk.Skip(walk.Skippable());
    walk.Feed(s.bytes.data() + at, 1);
    ++at;
    ++read;
  }
  EXPECT_EQ(walk.state(), State::kEnded);
  EXPECT_EQ(read, 6u + 6u + 1u);  // two headers and the end marker
  EXPECT_EQ(Describe(walk.starts()), Describe(s.expected));
}

TEST(Lzma2StartWalkTest, AControlByteNoDecoderKnowsIsDamage) {
  Stream s;
  s.Start().Compressed(0xE0, 4000, 900);
  s.bytes.push_back(0x03);
  s.End();
  Lzma2StartWalk walk(s.bytes.size(), s.unpacked_size);
  walk.Feed(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(walk.state(), State::kDamaged);
  // What was found before the damage stays.
  EXPECT_EQ(walk.starts().size(), 1u);
  EXPECT_EQ(walk.settled(), UINT64_MAX);
}

}  // namespace
}  // namespace internal
}  // namespace w7zip
