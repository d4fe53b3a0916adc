// A few files unpacked from the bytes of their blocks alone: the map read
// from the start header and the directory, the blocks of chosen files, and
// their unpacking from an archive of which only those bytes are at hand.
#include "archive/selective_extract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/growing_archive.h"
#include "support/test_env.h"

namespace w7zip {
namespace {

namespace fs = std::filesystem;
using lzelvo_setup::test_support::RandomBytes;
using lzelvo_setup::test_support::ReadFile;
using lzelvo_setup::test_support::ScopedTestEnv;
using lzelvo_setup::test_support::WriteFile;

// An archive of 12 files in solid blocks of 4 files each (7zz -ms=4f), and
// the pieces a repair would fetch of it.
class SelectiveExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = env_.root() + "/src";
    for (int i = 0; i < 12; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      WriteFile(src_ + "/" + (i % 2 ? "data/" : "") + name, RandomBytes(100000 + i, i + 1));
    }
    WriteFile(src_ + "/data/empty.txt", "");
    archive_ = env_.root() + "/launcher.7z";
    const std::string command =
        "cd '" + src_ + "' && 7zz a -bd -bso0 -bsp0 -mx=1 -ms=4f '" + archive_ + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    bytes_ = ReadFile(archive_);
    unsigned char start[32];
    std::copy(bytes_.begin(), bytes_.begin() + 32, start);
    uint64_t record_start = 0;
    ASSERT_TRUE(DirectoryStart(start, bytes_.size(), &record_start));
    ASSERT_TRUE(PackedDirectoryStart(bytes_.substr(record_start), record_start, &data_end_));
  }

  // A piece file holding bytes [first, first + size) of the archive.
  std::string Piece(uint64_t first, uint64_t size) {
    const std::string file = env_.root() + "/piece_" + std::to_string(first);
    WriteFile(file, bytes_.substr(first, size));
    return file;
  }

  size_t FileNamed(const ArchiveMap& map, const std::string& name) {
    for (size_t i = 0; i < map.files.size(); ++i) {
      if (map.files[i].name == name) return i;
    }
    ADD_FAILURE() << name << " not in the map";
    return 0;
  }

  ScopedTestEnv env_;
  std::string src_, archive_, bytes_;
  uint64_t data_end_ = 0;
};

TEST_F(SelectiveExtractTest, MapGivesEachFileItsBlockAndEachBlockItsBytes) {
  const ArchiveMap map = MapArchive(archive_, data_end_);
  EXPECT_EQ(map.files.size(), 13u);
  EXPECT_EQ(map.folders, std::vector<std::string>{"data"});
  ASSERT_EQ(map.blocks.size(), 3u);
  // The blocks follow each other from the start header to the directory.
  EXPECT_EQ(map.blocks[0].first, 32u);
  for (size_t k = 0; k + 1 < map.blocks.size(); ++k) {
    EXPECT_EQ(map.blocks[k].first + map.blocks[k].size, map.blocks[k + 1].first);
  }
  EXPECT_EQ(map.blocks.back().first + map.blocks.back().size, data_end_);
  const MappedFile& f5 = map.files[FileNamed(map, "data/f5.bin")];
  EXPECT_EQ(f5.size, 100005u);
  EXPECT_TRUE(f5.crc_defined);
  EXPECT_GE(f5.block, 0);
  EXPECT_EQ(map.files[FileNamed(map, "data/empty.txt")].block, -1);
}

// Only the start header, the directory and the chosen files' blocks are at
// hand (any other read fails): the chosen files come out whole.
TEST_F(SelectiveExtractTest, ChosenFilesComeFromTheirBlocksAlone) {
  const ArchiveMap full = MapArchive(archive_, data_end_);
  const std::vector<size_t> chosen = {FileNamed(full, "data/f5.bin"),
                                      FileNamed(full, "data/empty.txt")};
  const std::vector<int> blocks = BlocksOf(full, chosen);
  ASSERT_EQ(blocks.size(), 1u);

  const std::string partial = env_.root() + "/partial.7z";  // never written
  GrowingArchive growing(partial, Piece(data_end_, bytes_.size() - data_end_), data_end_,
                         bytes_.size());
  growing.AddPiece(0, 32, Piece(0, 32));
  const ByteSpan span = full.blocks[static_cast<size_t>(blocks[0])];
  growing.AddPiece(span.first, span.size, Piece(span.first, span.size));
  growing.Fail();
  ScopedGrowingArchive registered(growing);

  const ArchiveMap map = MapArchive(partial, data_end_);
  ASSERT_EQ(map.files.size(), full.files.size());
  const std::string out = env_.root() + "/out";
  uint64_t last_total = 0, last_completed = 0;
  ExtractFiles(
      partial, out, map, chosen,
      [&](uint64_t total, uint64_t completed) {
        last_total = total;
        last_completed = completed;
      },
      nullptr);
  EXPECT_EQ(ReadFile(out + "/data/f5.bin"), ReadFile(src_ + "/data/f5.bin"));
  EXPECT_TRUE(fs::is_regular_file(out + "/data/empty.txt"));
  EXPECT_GT(last_total, 0u);
  EXPECT_EQ(last_completed, last_total);

  // A file of a block that is not at hand fails as a damaged item.
  size_t other = 0;
  while (map.files[other].block < 0 || map.files[other].block == blocks[0]) ++other;
  EXPECT_THROW(ExtractFiles(partial, env_.root() + "/out2", map, {other}, nullptr, nullptr),
               std::system_error);
  EXPECT_FALSE(fs::exists(env_.root() + "/out2/" + map.files[other].name));
}

TEST_F(SelectiveExtractTest, CancelStopsBeforeTheNextItem) {
  const ArchiveMap map = MapArchive(archive_, data_end_);
  std::vector<size_t> all;
  for (size_t i = 0; i < map.files.size(); ++i) all.push_back(i);
  const std::string out = env_.root() + "/out";
  ExtractFiles(archive_, out, map, all, nullptr, [] { return true; });
  EXPECT_FALSE(fs::exists(out + "/f0.bin"));
}

}  // namespace
}  // namespace w7zip
