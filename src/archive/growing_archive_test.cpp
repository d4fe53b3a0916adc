// Extraction of an archive whose bytes are still arriving: the directory
// from a file of its own, the rest as a feeder writes it, readers waiting for
// it; the end held back until the archive is complete; failures of the
// download reach the extraction without a file left cut short.
#include "archive/growing_archive.h"

#include "archive/seven_zip_blocks.h"
#include "archive/w7zip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace w7zip {
namespace {

namespace fs = std::filesystem;
using lzelvo_setup::test_support::ReadFile;
using lzelvo_setup::test_support::ScopedTestEnv;
using lzelvo_setup::test_support::WriteFile;

using lzelvo_setup::test_support::RandomBytes;

std::string TextBytes(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string(i) + " of the launcher's data\n";
  s.resize(n);
  return s;
}

std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      out[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
    }
  }
  return out;
}

// A solid archive of a few megabytes (several blocks of the reader) made by
// 7zz, and where its directory starts.
class GrowingArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = env_.root() + "/src";
    WriteFile(src_ + "/launcherzelvo.exe", RandomBytes(1500000, 1));
    WriteFile(src_ + "/data/table.txt", TextBytes(2000000));
    WriteFile(src_ + "/data/random.bin", RandomBytes(1200000, 2));
    WriteFile(src_ + "/data/empty.txt", "");
    Pack("-mx=1");
  }
  // Packs the sources with 7zz `switches` as the archive to download, and
  // fetches its directory into the tail file.
  void Pack(const std::string& switches) {
    archive_ = env_.root() + "/launcher.7z";
    fs::remove(archive_);
    const std::string command = "cd '" + src_ + "' && 7zz a -bd -bso0 -bsp0 " + switches + " '" +
                                archive_ + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    bytes_ = ReadFile(archive_);
    unsigned char start[32];
    std::copy(bytes_.begin(), bytes_.begin() + 32, start);
    uint64_t record_start = 0;
    ASSERT_TRUE(DirectoryStart(start, bytes_.size(), &record_start));
    // 7zz packs the directory: its packed streams come first too.
    ASSERT_TRUE(PackedDirectoryStart(bytes_.substr(record_start), record_start, &tail_start_));
    ASSERT_LT(tail_start_, record_start);
    download_ = env_.root() + "/download.7z";
    tail_ = env_.root() + "/directory";
    WriteFile(tail_, bytes_.substr(tail_start_));
    WriteFile(download_, "");
  }

  // Appends [from, to) of the archive to the download file.
  void Feed(GrowingArchive& growing, size_t from, size_t to) {
    std::ofstream out(download_, std::ios::binary | std::ios::app);
    out.write(bytes_.data() + from, static_cast<std::streamsize>(to - from));
    out.close();
    growing.SetAvailable(to);
  }

  // Appends the whole archive in pieces of `piece` bytes, `pause_ms` apart
  // (the directory's part at once, last).
  void FeedInPieces(GrowingArchive& growing, size_t piece, int pause_ms) {
    for (size_t at = 0; at < tail_start_;) {
      const size_t next = std::min<size_t>(tail_start_, at + piece);
      Feed(growing, at, next);
      at = next;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    Feed(growing, tail_start_, bytes_.size());
  }
  // Extracts through `growing` registered for the download's path while
  // `feeder` runs; the extraction's failure, if any, as text.
  std::string ExtractWhile(GrowingArchive& growing, const std::function<void()>& feeder) {
    ScopedGrowingArchive registered(growing);
    std::thread feeding(feeder);
    std::string failure;
    try {
      Extract(download_, out(), nullptr, nullptr);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    feeding.join();
    return failure;
  }

  std::string out() const { return env_.root() + "/out"; }

  ScopedTestEnv env_;
  std::string src_, archive_, bytes_, download_, tail_;
  uint64_t tail_start_ = 0;
};

TEST_F(GrowingArchiveTest, StartHeaderNamesTheDirectoryAtTheEnd) {
  unsigned char start[32];
  std::copy(bytes_.begin(), bytes_.begin() + 32, start);
  uint64_t first = 0;
  EXPECT_TRUE(DirectoryStart(start, bytes_.size(), &first));
  EXPECT_GT(first, 32u);
  EXPECT_LT(first, bytes_.size());

  struct Case {
    const char* name;
    int byte;  // flipped, -1 none
    uint64_t size;
  };
  const Case refused[] = {
      {"not the 7z signature", 0, bytes_.size()},
      {"start header CRC does not match", 14, bytes_.size()},
      {"archive shorter than the header says", -1, bytes_.size() - 1},
      {"bytes after the directory", -1, bytes_.size() + 1},
      {"shorter than a start header", -1, 20},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    unsigned char bad[32];
    std::copy(start, start + 32, bad);
    if (c.byte >= 0) bad[c.byte] ^= 0x40;
    EXPECT_FALSE(DirectoryStart(bad, c.size, &first));
  }
}

// A packed directory's record names its packed streams, which lie before it;
// a plain directory begins at its record; a record whose streams would run
// into the record or before the archive's data is refused.
TEST_F(GrowingArchiveTest, PackedDirectoryBeginsAtItsPackedStreams) {
  const struct {
    const char* name;
    std::string record;
    uint64_t record_first;
    bool accepted;
    uint64_t first;
  } cases[] = {
      // kEncodedHeader, kPackInfo at 0x10 of one stream of 0x10 bytes.
      {"packed, just before its record", std::string("\x17\x06\x10\x01\x09\x10\x00\x00", 8),
       32 + 0x20, true, 32 + 0x10},
      {"packed, running into its record", std::string("\x17\x06\x10\x01\x09\x10\x00\x00", 8),
       32 + 0x18, false, 0},
      {"record before the archive's data", std::string("\x17\x06\x10\x01\x09\x10\x00\x00", 8), 16,
       false, 0},
      {"plain directory (kHeader)", std::string("\x01\x00", 2), 1000, true, 1000},
      {"unreadable packed record", std::string("\x17\x06", 2), 1000, true, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t first = 0;
    EXPECT_EQ(PackedDirectoryStart(c.record, c.record_first, &first), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(first, c.first);
    }
  }
}

// The first items are written while the archive's last part has not arrived:
// nothing in the directory needs the end of the download.
TEST_F(GrowingArchiveTest, WritesItemsBeforeTheDownloadEnds) {
  GrowingArchive growing(download_, tail_, tail_start_, bytes_.size());
  std::atomic<bool> written_early{false};
  const std::string failure = ExtractWhile(growing, [&] {
    const size_t most = tail_start_ - tail_start_ / 10;
    Feed(growing, 0, most);
    for (int i = 0; i < 500 && !written_early; ++i) {
      if (fs::exists(out()) && !fs::is_empty(out())) written_early = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Feed(growing, most, bytes_.size());
    growing.Complete();
  });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(written_early);
  EXPECT_EQ(Files(out()), Files(src_));
}

// An archive of several solid blocks is unpacked by several readers while
// it arrives, each waiting for its blocks' bytes; the result is byte-exact.
TEST_F(GrowingArchiveTest, SeveralReadersUnpackTheBlocksAsTheyArrive) {
  Pack("-mx=1 -ms=1m");
  internal::SetParallelExtraction(3, 1);
  GrowingArchive growing(download_, tail_, tail_start_, bytes_.size());
  const std::string failure = ExtractWhile(growing, [&] {
    FeedInPieces(growing, 50000, 1);
    growing.Complete();
  });
  internal::SetParallelExtraction(0, 32ull << 20);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Files(out()), Files(src_));
}

// One solid LZMA2 block that 7-Zip's multithreaded compressor packs as
// independent pieces, beside a program that 7-Zip packs in a block of its
// own with BCJ: while the LZMA2 block arrives, readers claim shares of its
// items from the start points the walk over its chunk headers finds, before
// the rest of the block is there, within the memory budget; with a budget
// for one reader, one reader unpacks it all. The result is byte-exact.
TEST_F(GrowingArchiveTest, OneArrivingSolidBlockIsSharedAmongReadersWithinTheBudget) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = src_ + "/pieces/p" + std::to_string(i);
    WriteFile(name, i % 2 ? TextBytes(400000 + 1000 * i) : RandomBytes(300000 + 999 * i, 40 + i));
  }
  WriteFile(src_ + "/tools/true", ReadFile("/bin/true"));
  fs::permissions(src_ + "/tools/true", fs::perms::owner_exec, fs::perm_options::add);
  Pack("-m0=LZMA2:d=64k -mmt=4 -ms=on");
  const internal::Layout layout = internal::ReadLayout(archive_);
  // The program's block of its own, and the pieced LZMA2 block.
  ASSERT_EQ(layout.folders.size(), 2u);
  const internal::FolderData& pieced = layout.folders[0].unpack_size > layout.folders[1].unpack_size
                                           ? layout.folders[0]
                                           : layout.folders[1];
  const internal::FolderData& program =
      &pieced == &layout.folders[0] ? layout.folders[1] : layout.folders[0];
  ASSERT_TRUE(pieced.lzma2);
  EXPECT_FALSE(program.lzma2);
  std::ifstream file(archive_, std::ios::binary);
  ASSERT_GE(internal::Lzma2Starts(file, pieced).size(), 4u);
  const size_t half = static_cast<size_t>(pieced.pack_offset + pieced.pack_size / 2);

  struct Case {
    const char* name;
    uint64_t budget;
    bool shared;
  };
  const Case cases[] = {
      {"room for three readers", 1ull << 30, true},
      {"room for one reader", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    WriteFile(download_, "");
    internal::SetParallelExtraction(3, 1);
    internal::SetReaderMemoryBudget(c.budget);
    std::mutex mutex;
    std::vector<size_t> claimed;
    internal::SetShareObserver([&](size_t number, size_t) {
      std::lock_guard<std::mutex> lock(mutex);
      claimed.push_back(number);
    });
    bool claimed_early = false;
    GrowingArchive growing(download_, tail_, tail_start_, bytes_.size());
    const std::string failure = ExtractWhile(growing, [&] {
      Feed(growing, 0, half);
      // A second share is claimed while only half the block is there.
      for (int i = 0; i < 250 && !claimed_early; ++i) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          claimed_early = claimed.size() >= 2;
        }
        if (!claimed_early) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Feed(growing, half, bytes_.size());
      growing.Complete();
    });
    internal::SetShareObserver(nullptr);
    internal::SetReaderMemoryBudget(0);
    internal::SetParallelExtraction(0, 32ull << 20);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(claimed_early, c.shared);
    EXPECT_EQ(Files(out()), Files(src_));
  }
}

// Bytes arrive in small pieces; the extraction waits for them and writes
// the archive's content exactly, and does not end before Complete.
TEST_F(GrowingArchiveTest, UnpacksAsBytesArriveAndEndsOnlyWhenComplete) {
  GrowingArchive growing(download_, tail_, tail_start_, bytes_.size());
  std::atomic<bool> completed{false};
  std::atomic<bool> ended_early{false};
  const std::string failure = ExtractWhile(growing, [&] {
    FeedInPieces(growing, 100000, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (Files(out()).size() == Files(src_).size() &&
        Files(out())["data/random.bin"] == Files(src_)["data/random.bin"] &&
        Files(out())["data/table.txt"] == Files(src_)["data/table.txt"] &&
        Files(out())["launcherzelvo.exe"] == Files(src_)["launcherzelvo.exe"]) {
      ended_early = true;
    }
    completed = true;
    growing.Complete();
  });
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(ended_early);
  EXPECT_TRUE(completed);
  EXPECT_EQ(Files(out()), Files(src_));
}

// A download that fails, or starts again from byte 0 after bytes were read,
// fails the extraction; no file is left cut short.
TEST_F(GrowingArchiveTest, FailedOrRestartedDownloadFailsTheExtraction) {
  struct Case {
    const char* name;
    bool restart;
  };
  for (const Case& c : {Case{"download failed", false}, Case{"download restarted", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    WriteFile(download_, "");
    GrowingArchive growing(download_, tail_, tail_start_, bytes_.size());
    const std::string failure = ExtractWhile(growing, [&] {
      Feed(growing, 0, tail_start_ / 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (c.restart) {
        growing.SetAvailable(0);
      } else {
        growing.Fail();
      }
    });
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(growing.Diverged(), c.restart);
    for (const auto& [name, content] : Files(out())) {
      EXPECT_EQ(content, ReadFile(src_ + "/" + name)) << name;
    }
    if (!c.restart) {
      // Complete after a failure changes nothing.
      growing.Complete();
      bool from_tail = false;
      EXPECT_EQ(growing.WaitReadable(0, &from_tail), -1);
    }
  }
}

}  // namespace
}  // namespace w7zip
