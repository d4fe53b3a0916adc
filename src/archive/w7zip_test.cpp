// Extraction of 7z archives made by 7-Zip's own archiver (7zz): every method
// the distribution may use, progress, cancellation, failures, and hostile
// archives that try to write outside the destination.
#include "archive/w7zip.h"

#include "archive/path_safety.h"
#include "archive/seven_zip_blocks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capabilities.h"
#include "support/test_env.h"

namespace w7zip {
namespace {

namespace fs = std::filesystem;
using lzelvo_setup::test_support::ReadFile;
using lzelvo_setup::test_support::ScopedTestEnv;
using lzelvo_setup::test_support::WriteFile;

// ASSERT_EQ inside a helper only returns from the helper, so the calling test goes on after a
// failed command; the failure is still recorded, together with the command that failed.
void RunShell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Packs the content of `folder` (not the folder itself) into `archive` with
// the given 7zz switches.
void Pack(const std::string& folder, const std::string& archive, const std::string& switches) {
  // The command runs inside `folder` and adds ".", so the names stored in the archive are relative
  // to it and never start with the folder's own name. The -b switches and the redirection keep 7zz
  // from printing anything.
  RunShell("cd '" + folder + "' && 7zz a -bd -bso0 -bsp0 " + switches + " '" + archive +
           "' . >/dev/null");
}

using lzelvo_setup::test_support::RandomBytes;

std::string TextBytes(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of the launcher's data\n";
  s.resize(n);
  return s;
}

// A small tree with text, random bytes, an empty file, an x86 program-like
// file and an empty folder.
void MakeTree(const std::string& dir) {
  // The file is 70000 random bytes followed by 30000 bytes of text. The file sizes of this tree
  // add up to 525000 bytes, the total that UnpacksByteExactly expects.
  WriteFile(dir + "/launcherzelvo.exe", RandomBytes(70000, 1) + TextBytes(30000));
  WriteFile(dir + "/readme.txt", TextBytes(120000));
  WriteFile(dir + "/data/random.bin", RandomBytes(300000, 2));
  WriteFile(dir + "/data/deep/er/table.txt", TextBytes(5000));
  WriteFile(dir + "/data/empty.txt", "");
  // These two folders hold nothing, so they reach the archive only as folder items of their own.
  fs::create_directories(dir + "/empty_folder");
  fs::create_directories(dir + "/data/also_empty");
}

// Every file and folder below `dir` (relative names; folders end in "/"),
// with file contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // A missing `dir` gives an empty map, so comparing with a snapshot also catches a destination
  // that was never made. The keys sort, so two trees compare equal regardless of the order in
  // which they were walked.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    // The link test comes first because is_directory follows links: a link to a folder would
    // otherwise be recorded as a folder, and its target's files as files of its own.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = ReadFile(it->path().string());
    }
  }
  return out;
}

// Every file below `out` equals its original below `src`: nothing was left
// cut short.
void ExpectNoFileCutShort(const std::string& out, const std::string& src) {
  // Only files that exist are compared. A file that is missing from `out` passes, but one that is
  // present must equal its original byte for byte, so a truncated or padded leftover fails.
  for (const auto& [name, content] : Snapshot(out)) {
    if (name.back() != '/') {
      EXPECT_EQ(content, ReadFile(src + "/" + name)) << name;
    }
  }
}

// Extraction with `workers` readers for the scope, each taking ranges of
// any size (1: the plain single-reader run).
class ReadersScope {
 public:
  // A minimum of 1 byte per reader lets even the small test archives be split among `workers`
  // readers. The destructor puts back 0 (one reader per processor) and 32 MiB per reader, so later
  // tests run with those settings.
  explicit ReadersScope(unsigned workers) { internal::SetParallelExtraction(workers, 1); }
  ~ReadersScope() { internal::SetParallelExtraction(0, 32ull << 20); }
};

// `name` names the instantiation and the trace; `switches` is passed to 7zz unchanged.
struct MethodCase {
  const char* name;
  const char* switches;
};

class ExtractMethodTest : public ::testing::TestWithParam<MethodCase> {};

// Every method runs once with one reader and once with three, each into its own destination, so
// the two runs cannot see each other's files.
TEST_P(ExtractMethodTest, UnpacksByteExactly) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  MakeTree(src);
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, GetParam().switches);

  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers) + "/launcher";
    // The header promises progress on the calling thread even with several readers, so every
    // report is checked against this thread's id.
    const auto caller = std::this_thread::get_id();
    uint64_t last_total = 0, last_completed = 0;
    int calls = 0;
    Extract(
        archive, out,
        [&](uint64_t total, uint64_t completed) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // Completed counts must never go backwards, even when several readers' progress is
          // merged.
          EXPECT_GE(completed, last_completed);
          last_total = total;
          last_completed = completed;
          ++calls;
        },
        [] { return false; });

    EXPECT_EQ(Snapshot(out), Snapshot(src));
    EXPECT_GT(calls, 0);
    // The total counts file data only, 525000 bytes: the folders and the empty file add nothing.
    EXPECT_EQ(last_total, 70000u + 30000 + 120000 + 300000 + 5000);
    EXPECT_EQ(last_completed, last_total);
  }
}

// The lambda names each instance after its case, so a failure reads as, for example,
// .../UnpacksByteExactly/Bcj2 rather than a bare index.
INSTANTIATE_TEST_SUITE_P(
    Methods, ExtractMethodTest,
    ::testing::Values(
        MethodCase{"LzmaSolid", "-m0=LZMA -ms=on"}, MethodCase{"LzmaNonSolid", "-m0=LZMA -ms=off"},
        MethodCase{"Lzma2Solid", "-m0=LZMA2 -ms=on"},
        MethodCase{"Lzma2NonSolid", "-m0=LZMA2 -ms=off"},
        MethodCase{"Lzma2SmallBlocksMultiThread", "-m0=LZMA2:c=64k -mmt=2 -ms=on"},
        MethodCase{"PpmdSolid", "-m0=PPMd -ms=on"}, MethodCase{"PpmdNonSolid", "-m0=PPMd -ms=off"},
        MethodCase{"BcjLzma", "-m0=BCJ -m1=LZMA -ms=on"},
        MethodCase{"Bcj2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3"},
        MethodCase{"Bcj2Automatic", "-mf=BCJ2"},
        MethodCase{"DeltaLzma2", "-m0=Delta:4 -m1=LZMA2 -ms=off"}, MethodCase{"Copy", "-m0=Copy"}),
    [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

TEST(ExtractTest, ReplacesExistingFilesWithoutAsking) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  MakeTree(src);
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "-m0=LZMA2");
  const std::string out = env.root() + "/out";
  // The file on disk is longer than the archive's readme, so the check also fails if the new data
  // is written over the old without cutting off what lies beyond it.
  WriteFile(out + "/readme.txt", "an older and longer copy of the readme " + TextBytes(500000));
  WriteFile(out + "/data/empty.txt", "not empty before");
  // A read-only file in the way must still give way to the archive's empty file.
  chmod((out + "/data/empty.txt").c_str(), 0444);
  // Extraction never removes files that the archive does not name.
  WriteFile(out + "/keep.txt", "not in the archive");

  Extract(archive, out, nullptr, nullptr);

  EXPECT_EQ(ReadFile(out + "/readme.txt"), ReadFile(src + "/readme.txt"));
  EXPECT_EQ(ReadFile(out + "/data/empty.txt"), "");
  EXPECT_EQ(ReadFile(out + "/keep.txt"), "not in the archive");
}

TEST(ExtractTest, DamagedItemFailsWithItsPathAndCrcFailed) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  const std::string marker = "0123456789abcdef-the-damaged-part-";
  WriteFile(src + "/a_first.txt", "intact first file\n");
  WriteFile(src + "/b_sub/damaged.txt", TextBytes(1000) + marker + TextBytes(1000));
  const std::string archive = env.root() + "/dist.7z";
  // Copy and non-solid store the bytes unchanged, so the marker can be found in the archive and
  // altered in place.
  Pack(src, archive, "-m0=Copy -ms=off");

  std::string bytes = ReadFile(archive);
  size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Flipping one bit keeps the item's length and its place, so only the checksum of the item can
  // reveal the damage.
  bytes[at] ^= 0x20;
  WriteFile(archive, bytes);

  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers);
    try {
      Extract(archive, out, nullptr, nullptr);
      FAIL() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_STREQ(e.code().category().name(), "w7zip");
      EXPECT_EQ(e.code().value(), kCrcError);
      // std::system_error appends ": " and the code's message to the given text, which is why "CRC
      // Failed" appears twice.
      EXPECT_EQ(std::string(e.what()), "b_sub/damaged.txt: CRC Failed: CRC Failed");
    }
    // What came before the damaged item stays; the damaged file does not.
    EXPECT_EQ(ReadFile(out + "/a_first.txt"), "intact first file\n");
    // The damaged item's file is deleted, while the item before it is kept whole.
    EXPECT_FALSE(fs::exists(out + "/b_sub/damaged.txt"));
  }
}

TEST(ExtractTest, FileThatIsNoArchiveFailsWhileOpening) {
  ScopedTestEnv env;
  const std::string path = env.root() + "/not_an_archive.7z";
  WriteFile(path, TextBytes(10000));
  try {
    // Ten thousand bytes of text do not start with the 7z signature, so opening fails with
    // kIsNotArchive, and the text names the path.
    Extract(path, env.root() + "/out", nullptr, nullptr);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::error_code(kIsNotArchive, w7zip_category()));
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  // A failed open leaves no destination behind, so the archive is opened before the destination
  // folder is created.
  EXPECT_FALSE(fs::exists(env.root() + "/out"));

  try {
    Extract(env.root() + "/missing.7z", env.root() + "/out", nullptr, nullptr);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    // A missing archive reports the system's ENOENT in the generic category, not a code of
    // w7zip_category().
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
  }
}

// The checksum used in the 7z start header, computed bit by bit: the register starts at all ones
// and is inverted at the end. The test only needs it to build valid start headers by hand.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Little-endian bytes of `value`, the lowest byte first; Le(0x1234, 2) gives "\x34\x12".
std::string Le(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xff);
  return s;
}

TEST(ExtractTest, ArchiveWithoutItemsFailsWithThereAreNoFiles) {
  ScopedTestEnv env;
  // A 7z signature header announcing an empty directory.
  std::string tail = Le(0, 8) + Le(0, 8) + Le(0, 4);
  // Signature and version bytes, then the checksum of the 20-byte tail, then the tail itself,
  // which announces a directory of length zero with a checksum of zero.
  std::string empty =
      std::string("7z\xBC\xAF\x27\x1C", 6) + std::string("\x00\x04", 2) + Le(Crc32(tail), 4) + tail;
  const std::string path = env.root() + "/empty.7z";
  WriteFile(path, empty);
  try {
    Extract(path, env.root() + "/out", nullptr, nullptr);
    FAIL() << "no error";
  } catch (const std::system_error&) {
    // std::system_error derives from std::runtime_error, so it must be caught first; otherwise the
    // next handler would accept an open failure as if it were the expected message.
    FAIL() << "a system error instead of the no-files message";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "There are no files!");
  }
}

// A 7z archive holding `data` as its packed streams and `directory` as its
// plain (not packed) directory, with the checksums of its start header right.
std::string ArchiveWithDirectory(const std::string& data, const std::string& directory) {
  // The start header is 32 bytes in all: 8 bytes of signature and version, 4 of checksum and this
  // 20-byte tail. The first field is data.size() because the directory follows the data directly;
  // the second is the directory's length and the third its checksum.
  const std::string tail = Le(data.size(), 8) + Le(directory.size(), 8) + Le(Crc32(directory), 4);
  return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + Le(Crc32(tail), 4) + tail + data +
         directory;
}

// The directory of one stored item "a" holding "hello" in one folder of the
// Copy method, with `streams` as the record of its streams (from the byte
// after MainStreamsInfo to its End).
std::string OneItemDirectory(const std::string& streams) {
  // The name of item "a", in two-byte units, followed by its terminating zero.
  const std::string name("\x61\x00\x00\x00", 4);
  return std::string("\x01\x04", 2) + streams + std::string("\x05\x01\x11\x05\x00", 5) + name +
         std::string("\x00\x00", 2);
}

TEST(ExtractTest, HostileDirectoriesFailAsDamagedAndNeverReadPastTheirLists) {
  ScopedTestEnv env;
  const std::string pack("\x06\x00\x01\x09\x05\x00", 6);  // one packed stream of 5 bytes
  const std::string folder("\x01\x01\x00", 3);            // one coder: Copy
  // Builds the record for `folders` folders, each the one-coder Copy folder above, with one
  // trailing byte per folder. The cases call it with 1, and with 2 to repeat the section.
  auto unpack = [&](int folders) {
    std::string s("\x07\x0B", 2);
    s += static_cast<char>(folders);
    s += '\0';
    for (int i = 0; i < folders; ++i) s += folder;
    s += '\x0C';
    for (int i = 0; i < folders; ++i) s += '\x05';
    return s + '\0';
  };
  // The checksum of "hello", which the substreams record below carries for the single item.
  const std::string crc = "\x0A\x01" + Le(Crc32("hello"), 4);
  const std::string substreams = "\x08" + crc + '\0';
  // What libarchive's own reader makes of each: a damaged directory, except
  // where the directory reads and only the folder cannot be decoded.
  struct Case {
    const char* name;
    std::string archive;
    // Most cases must fail as a damaged directory; only the case that names its own code expects
    // something else.
    int result = kHeadersError;
  };
  // Each case starts from the good directory built below and moves, repeats or alters one section
  // of it.
  const Case cases[] = {
      // Found by the fuzzer: more folders than the substreams section counted.
      {"fuzzer's regression input",
       ReadFile(std::string(LZ_SOURCE_DIR) +
                "/fuzz/corpus/seven_zip_blocks_fuzzer/regression_streams_beyond_counts")},
      {"streams counted before their folders",
       ArchiveWithDirectory("hello", OneItemDirectory(pack + "\x08\x00" + unpack(1) + '\0'))},
      {"folders read twice",
       ArchiveWithDirectory("hello",
                            OneItemDirectory(pack + unpack(1) + substreams + unpack(2) + '\0'))},
      {"sizes before the count of streams",
       ArchiveWithDirectory(
           "hello",
           OneItemDirectory(pack + unpack(1) + std::string("\x08\x09\x0D\x02\x00", 5) + '\0'))},
      // Two Copy coders; the pair feeds input 7 of the folder's two.
      {"bind pair beyond the folder's streams",
       ArchiveWithDirectory(
           "hello", OneItemDirectory(pack +
                                     std::string("\x07\x0B\x01\x00\x02\x01\x00\x01\x00\x07\x00"
                                                 "\x0C\x05\x05\x00",
                                                 15) +
                                     substreams + '\0')),
       kUnsupportedMethod},
      // A pack position that wraps the file offset round to the start header.
      {"packed streams beyond the end of the file",
       ArchiveWithDirectory("hello", OneItemDirectory("\x06\xFF" + Le(~uint64_t{0} - 15, 8) +
                                                      std::string("\x01\x09\x05\x00", 4) +
                                                      unpack(1) + substreams + '\0'))},
  };
  // The shapes are refused because of what they break, not by accident.
  const std::string good =
      ArchiveWithDirectory("hello", OneItemDirectory(pack + unpack(1) + substreams + '\0'));
  const std::string good_path = env.root() + "/good.7z";
  WriteFile(good_path, good);
  // The hand-built good archive parses as one item in block 0 and extracts to "hello". This shows
  // that the hostile variants below fail because of the section they change, not because of the
  // way they were built.
  EXPECT_EQ(internal::ItemBlocks(good_path), std::vector<int>{0});
  Extract(good_path, env.root() + "/good", nullptr, nullptr);
  EXPECT_EQ(ReadFile(env.root() + "/good/a"), "hello");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = env.root() + "/hostile.7z";
    WriteFile(path, c.archive);
    // The project's own directory reader must give up on each hostile shape, returning nothing
    // rather than crashing or reading past its lists.
    EXPECT_TRUE(internal::ItemBlocks(path).empty());
    EXPECT_TRUE(internal::ReadLayout(path).folders.empty());
    // Extract still fails, and with the engine's code for the case, so the failure of the
    // project's own reader is never taken as permission to go on.
    try {
      Extract(path, env.root() + "/out", nullptr, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(c.result, w7zip_category()));
    }
  }
}

TEST(ExtractTest, CancelInTheMiddleReturnsWithPartOfTheFiles) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  // Forty incompressible files of 200000 bytes each, 8000000 bytes in all.
  for (int i = 0; i < 40; ++i) {
    WriteFile(src + "/f" + std::to_string(100 + i) + ".bin", RandomBytes(200000, i));
  }
  const std::string archive = env.root() + "/dist.7z";
  // Blocks of about five files, so that several readers get ranges.
  Pack(src, archive, "-m0=LZMA2 -ms=1m");

  for (unsigned workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers);
    std::atomic<bool> cancel{false};
    uint64_t last = 0;
    Extract(
        archive, out,
        [&](uint64_t total, uint64_t completed) {
          last = completed;
          // Cancel is asked for once half the total has been reported, 4000000 bytes here.
          if (completed >= total / 2) cancel = true;
        },
        [&] { return cancel.load(); });

    EXPECT_TRUE(cancel);
    // Only one reader stops at a predictable point, so only that run is checked for a partial
    // result.
    if (workers == 1) {
      const auto written = Snapshot(out);
      // One reader stops right there; several stop when the calling thread
      // next looks, which a busy machine may delay to the end.
      EXPECT_LT(last, 40u * 200000);
      // The snapshot holds files only, since all of them lie in one folder. More than five and
      // fewer than forty files means the run stopped somewhere in the middle.
      EXPECT_GT(written.size(), 5u);
      EXPECT_LT(written.size(), 40u);
      EXPECT_EQ(ReadFile(out + "/f100.bin"), ReadFile(src + "/f100.bin"));
    }
    // With any number of readers, every file that is left must be complete.
    ExpectNoFileCutShort(out, src);
  }
}

TEST(ExtractTest, CancelDuringOneLongItemStopsInsideIt) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  // Eight MiB of random data, so the item takes many blocks of data and many progress reports.
  WriteFile(src + "/big.bin", RandomBytes(8 << 20, 7));
  WriteFile(src + "/zz_after.txt", "after");
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "-m0=LZMA2");
  int reports = 0;
  Extract(
      archive, env.root() + "/out", [&](uint64_t, uint64_t) { ++reports; },
      [&] { return reports >= 3; });
  // zz_after.txt follows big.bin in the archive, so its absence shows that the run stopped inside
  // big.bin.
  EXPECT_FALSE(fs::exists(env.root() + "/out/zz_after.txt"));
  // The item cut short is not left behind as if it were complete.
  EXPECT_FALSE(fs::exists(env.root() + "/out/big.bin"));
}

TEST(ExtractTest, EmptyFilesOnlyReportOnceAtTheEnd) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  WriteFile(src + "/empty1", "");
  WriteFile(src + "/dir/empty2", "");
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "");
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  Extract(
      archive, env.root() + "/out",
      [&](uint64_t total, uint64_t completed) { reports.emplace_back(total, completed); }, nullptr);
  // With a total of 0 there is no data to report, so the single report (0, 0) comes only after
  // everything is written.
  EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  // The folder is made from the item's path.
  EXPECT_TRUE(fs::exists(env.root() + "/out/dir/empty2"));
}

TEST(ExtractTest, ManySmallAndSomeLargeFilesUnpackByteExactly) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  for (int i = 0; i < 600; ++i) {
    // Sizes run through i * 37 mod 5000, from 0 (for i = 0, an empty file) up to 4999; odd i get
    // random bytes and even i get text.
    const size_t size = static_cast<size_t>(i * 37 % 5000);
    WriteFile(src + "/small/s" + std::to_string(i) + ".dat",
              i % 2 ? RandomBytes(size, static_cast<unsigned>(i)) : TextBytes(size));
  }
  // Sizes just under and just over 1 MiB (1048575 and 1048577 bytes), followed by larger files of
  // several MiB.
  WriteFile(src + "/large/just_under.bin", RandomBytes((1 << 20) - 1, 11));
  WriteFile(src + "/large/just_over.bin", RandomBytes((1 << 20) + 1, 12));
  WriteFile(src + "/large/several.bin", RandomBytes(5 * (1 << 20) + 12345, 13));
  WriteFile(src + "/large/text.txt", TextBytes(6 << 20));
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "-m0=LZMA2 -ms=on");
  const std::string out = env.root() + "/out";

  Extract(archive, out, nullptr, nullptr);

  EXPECT_EQ(Snapshot(out), Snapshot(src));
}

// One LZMA2 solid block that 7-Zip's multithreaded compressor packs as
// independent pieces of 1 MiB (a 64 KiB dictionary), with small files
// between and large files across the pieces' edges; returns the archive.
std::string PackPiecedBlock(const std::string& root, const std::string& src) {
  for (int i = 0; i < 300; ++i) {
    // Sizes are i * 4099 mod 40000. Every third item (i = 0, 3, ...) is random, starting with an
    // empty file; the rest are text with i appended, so no two text files are equal.
    const size_t size = static_cast<size_t>(i * 4099 % 40000);
    WriteFile(
        src + "/small/s" + std::to_string(i) + ".dat",
        i % 3 ? TextBytes(size) + std::to_string(i) : RandomBytes(size, static_cast<unsigned>(i)));
  }
  // More than 3 MiB of text, longer than several pieces, so the file runs across the edges between
  // pieces.
  WriteFile(src + "/large/across.txt", TextBytes((3 << 20) + 777));
  WriteFile(src + "/large/random.bin", RandomBytes((1 << 20) + 3, 21));
  WriteFile(src + "/more/tail.txt", TextBytes(700000));
  const std::string archive = root + "/pieced.7z";
  Pack(src, archive, "-m0=LZMA2:d=64k -mmt=4 -ms=on");
  return archive;
}

TEST(ExtractTest, PiecesOfOneLzma2BlockUnpackByteExactlyWithAnyNumberOfReaders) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  const std::string archive = PackPiecedBlock(env.root(), src);
  // The fixture is what it claims: one block, several start points.
  const internal::Layout layout = internal::ReadLayout(archive);
  // The whole fixture must be a single LZMA2 folder; otherwise this test would check ordinary
  // block boundaries instead of start points inside one block.
  ASSERT_EQ(layout.folders.size(), 1u);
  ASSERT_TRUE(layout.folders[0].lzma2);
  std::ifstream file(archive, std::ios::binary);
  // The start points are read from the packed data of the folder; at least five are needed to give
  // several readers something to share.
  const std::vector<internal::Lzma2Start> starts = internal::Lzma2Starts(file, layout.folders[0]);
  ASSERT_GE(starts.size(), 5u);
  // Each item's place in the block agrees with its neighbours'.
  uint64_t next = 0;
  // Items without data (block < 0) are skipped. Each remaining item must start where the previous
  // one ended, and the sizes must add up to the folder's unpacked size, so the items fill the
  // block without gaps or overlaps.
  for (size_t i = 0; i < layout.items.size(); ++i) {
    if (layout.item_blocks[i] < 0) continue;
    EXPECT_EQ(layout.items[i].offset, next);
    // Every item needs a checksum from the directory, since the LZMA2 path verifies each item
    // against it.
    EXPECT_TRUE(layout.items[i].crc_defined);
    next += layout.items[i].size;
  }
  EXPECT_EQ(next, layout.folders[0].unpack_size);

  // One to four readers, so the shares are cut at different start points in each run.
  for (unsigned workers : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers);
    uint64_t last = 0;
    uint64_t total = 0;
    Extract(
        archive, out,
        [&](uint64_t t, uint64_t completed) {
          EXPECT_GE(completed, last);
          last = completed;
          total = t;
        },
        nullptr);
    // Whatever the number of readers, the last report reaches the total.
    EXPECT_EQ(last, total);
    EXPECT_EQ(Snapshot(out), Snapshot(src));
  }
}

// Damage inside the block: the run fails with the engine's result, and
// every file it leaves is whole, with one reader or several.
TEST(ExtractTest, DamageInTheMiddleOfAPiecedBlockFailsWithNoFileCutShort) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  const std::string archive = PackPiecedBlock(env.root(), src);
  const internal::Layout layout = internal::ReadLayout(archive);
  ASSERT_EQ(layout.folders.size(), 1u);
  std::ifstream file(archive, std::ios::binary);
  const std::vector<internal::Lzma2Start> starts = internal::Lzma2Starts(file, layout.folders[0]);
  ASSERT_GE(starts.size(), 5u);
  // The middle start point and the next one bound a whole piece. With five starts these are
  // indices 2 and 3, so index size / 2 + 1 is always in range.
  const internal::Lzma2Start middle = starts[starts.size() / 2];
  // The start point's packed offset is relative to the folder's packed data, so the folder's
  // pack_offset is added to give the position in the file.
  const uint64_t piece_at = layout.folders[0].pack_offset + middle.packed;
  const uint64_t piece_bytes = starts[starts.size() / 2 + 1].packed - middle.packed;

  struct Case {
    const char* name;
    uint64_t at;        // from the file's start
    std::string bytes;  // written over what is there
    // Several codes are accepted, because which check fires first depends on where the damage
    // falls.
    std::vector<int> results;
  };
  const Case cases[] = {
      // Packed data of a piece turned to other bytes: the decoder refuses it
      // or the checksum of an item disagrees.
      {"garbled data",
       piece_at + piece_bytes / 2,
       std::string(64, '\x5a'),
       {kDataError, kCrcError}},
      // The piece's first chunk made the end mark: the block ends early.
      {"cut short", piece_at, std::string(1, '\0'), {kDataError, kUnexpectedEnd, kCrcError}},
  };
  const std::string original = ReadFile(archive);
  for (const Case& c : cases) {
    std::string bytes = original;
    // The damage is written over the existing bytes, so the archive keeps its length and its
    // directory stays where it was.
    bytes.replace(static_cast<size_t>(c.at), c.bytes.size(), c.bytes);
    const std::string damaged = env.root() + "/damaged.7z";
    WriteFile(damaged, bytes);
    for (unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", readers " + std::to_string(workers));
      ReadersScope readers(workers);
      // Each case and reader count gets its own destination, so leftovers of one run cannot hide
      // faults in the next.
      const std::string out = env.root() + "/out_" + std::to_string(workers) + c.name;
      try {
        Extract(damaged, out, nullptr, nullptr);
        ADD_FAILURE() << "no error";
      } catch (const std::system_error& e) {
        EXPECT_STREQ(e.code().category().name(), "w7zip") << e.what();
        EXPECT_NE(std::find(c.results.begin(), c.results.end(), e.code().value()), c.results.end())
            << e.what();
      }
      ExpectNoFileCutShort(out, src);
      // The files of the pieces before the damage are there.
      EXPECT_TRUE(fs::exists(out + "/large/across.txt"));
    }
  }
}

// Makes every write past `bytes` in one file fail (EFBIG) for the scope.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. Ignoring SIGXFSZ turns a write past the limit into a failing
  // write with EFBIG instead of a process killed by the signal.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit and the signal handler are restored, so that later tests can write large files
  // again.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(ExtractTest, WriteFailureStopsTheRunAndDeletesTheFileCutShort) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  // The first file fits under the 1 MiB limit, the second (3 MiB) cannot, and the third comes
  // after it.
  WriteFile(src + "/a_small.bin", RandomBytes(100000, 21));
  WriteFile(src + "/b_big.bin", RandomBytes(3 << 20, 22));
  WriteFile(src + "/c_after.bin", RandomBytes(100000, 23));
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "-m0=LZMA2 -ms=on");
  const std::string out = env.root() + "/out";

  {
    // The limit holds only for the extraction; it is lifted before the checks below run.
    FileSizeLimit limit(1 << 20);
    try {
      Extract(archive, out, nullptr, nullptr);
      FAIL() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(EFBIG, std::generic_category()));
      // rfind with position 0 only matches at the very start, so the text must begin with the
      // failing item's path.
      EXPECT_EQ(std::string(e.what()).rfind("b_big.bin: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(ReadFile(out + "/a_small.bin"), ReadFile(src + "/a_small.bin"));
  EXPECT_FALSE(fs::exists(out + "/b_big.bin"));
  EXPECT_FALSE(fs::exists(out + "/c_after.bin"));
}

TEST(ExtractTest, FailureInTheProgressCallableDeletesTheItemCutShort) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  WriteFile(src + "/a_first.txt", "first");
  WriteFile(src + "/big.bin", RandomBytes(8 << 20, 7));
  WriteFile(src + "/zz_after.txt", "after");
  const std::string archive = env.root() + "/dist.7z";
  // Small solid blocks, so that several readers get ranges of their own.
  Pack(src, archive, "-m0=LZMA2 -ms=2m");
  for (unsigned workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers);
    int reports = 0;
    try {
      // The first report after (total, 0): within the large item with one
      // reader; with several, whenever the calling thread next looks.
      Extract(
          archive, out,
          [&](uint64_t, uint64_t) {
            // The exception from the callable must leave Extract unchanged, with its own type and
            // text.
            if (++reports == 2) throw std::runtime_error("progress gave up");
          },
          nullptr);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "progress gave up");
    }
    if (workers == 1) {
      EXPECT_EQ(ReadFile(out + "/a_first.txt"), "first");
      // The item that was being written when the callable threw is deleted.
      EXPECT_FALSE(fs::exists(out + "/big.bin"));
      EXPECT_FALSE(fs::exists(out + "/zz_after.txt"));
    }
    ExpectNoFileCutShort(out, src);
  }
}

// --- Names, folders and the system around ----------------------------------

// The process's character-type locale for the scope, as a program gets it
// from LANG (the toolkit sets it from the environment).
class ProcessLocaleScope {
 public:
  // setlocale returns null for a locale the system lacks; ok() lets the test stop instead of
  // silently running under "C".
  explicit ProcessLocaleScope(const char* name) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
  // The locale is reset to "C" rather than to the one in force before.
  ~ProcessLocaleScope() { std::setlocale(LC_CTYPE, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(ExtractTest, NonAsciiNamesUnpackWithTheirNamesWhateverTheLocale) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  MakeTree(src);
  WriteFile(src + "/Папка с пробелом/файл один.txt", TextBytes(3000));
  WriteFile(src + "/Папка с пробелом/日本語 ünïcödé.bin", RandomBytes(200000, 31));
  WriteFile(src + "/Ёлка.dll", RandomBytes(150000, 32));
  fs::create_directories(src + "/пустая папка");
  const std::string archive = env.root() + "/архив дистрибутива.7z";
  // 7-Zip reads the names given on its command line in the shell's locale.
  RunShell("cd '" + src + "' && LC_ALL=C.UTF-8 7zz a -bd -bso0 -bsp0 -m0=LZMA2 -ms=200k '" +
           archive + "' . >/dev/null");

  // None of these locales is allowed to change a name, and "C" and "POSIX" cannot even represent
  // these names in the locale's own encoding.
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    ProcessLocaleScope scope(locale);
    ASSERT_TRUE(scope.ok()) << locale;
    for (unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(std::string(locale) + ", readers: " + std::to_string(workers));
      ReadersScope readers(workers);
      // The destination itself has Cyrillic letters and blanks, and each run gets its own.
      const std::string out =
          env.root() + "/Игры и приложения " + locale + " " + std::to_string(workers) + "/Zelvo";
      Extract(archive, out, nullptr, nullptr);
      EXPECT_EQ(Snapshot(out), Snapshot(src));
    }
  }
}

TEST(ExtractTest, FolderGivenAsTheArchiveFailsWithTheArchivesPath) {
  ScopedTestEnv env;
  const std::string folder = env.root() + "/dist.7z";
  fs::create_directories(folder);
  try {
    Extract(folder, env.root() + "/out", nullptr, nullptr);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    // A folder that is given as the archive fails with EISDIR, and the text names the folder.
    EXPECT_EQ(e.code(), std::error_code(EISDIR, std::generic_category())) << e.what();
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
  }
  // As with other open failures, no destination is created.
  EXPECT_FALSE(fs::exists(env.root() + "/out"));
}

// Modification times of every folder below `dir` in whole seconds, by
// relative name.
std::map<std::string, long long> FolderTimesBelow(const std::string& dir) {
  // Whole seconds of the file clock; src and out use the same clock, so the numbers compare
  // directly.
  std::map<std::string, long long> times;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory()) {
      times[fs::relative(it->path(), dir).string()] =
          std::chrono::duration_cast<std::chrono::seconds>(it->last_write_time().time_since_epoch())
              .count();
    }
  }
  return times;
}

TEST(ExtractTest, FoldersGetTheirTimesBackWithAnyNumberOfReaders) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 6; ++f) {
      WriteFile(src + "/dir" + std::to_string(d) + "/sub/f" + std::to_string(f) + ".bin",
                RandomBytes(60000, static_cast<unsigned>(d * 10 + f)));
    }
  }
  // Every folder below src, but not src itself (-mindepth 1), gets one fixed time, which the
  // archive then stores.
  RunShell("cd '" + src +
           "' && find . -mindepth 1 -type d -exec touch -d '2001-02-03 04:05:06' {} +");
  const std::string archive = env.root() + "/dist.7z";
  // Solid blocks of a few files, so that the ranges of several readers cut
  // through folders.
  Pack(src, archive, "-m0=LZMA2 -ms=150k");
  const auto expected = FolderTimesBelow(src);
  // Four dirN folders and their four sub folders make 8.
  ASSERT_EQ(expected.size(), 8u);

  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    ReadersScope readers(workers);
    const std::string out = env.root() + "/out" + std::to_string(workers);
    Extract(archive, out, nullptr, nullptr);
    EXPECT_EQ(Snapshot(out), Snapshot(src));
    // Writing a file into a folder changes the folder's time, so these match only if folder times
    // are set after all files, including the files of other readers, are written.
    EXPECT_EQ(FolderTimesBelow(out), expected);
  }
}

// Runs `extract` bound by the permission bits (in a child process without
// capabilities when the tests run as root, who may write anywhere otherwise)
// and returns "<errno>|<what()>" of the failure, or "none".
std::string FailureWithoutPrivileges(const std::function<void()>& extract) {
  // A std::system_error is reported with its code mapped to the generic errno value; any other
  // exception is reported as "0|" followed by its text.
  auto run = [&]() -> std::string {
    try {
      extract();
      return "none";
    } catch (const std::system_error& e) {
      return std::to_string(e.code().default_error_condition().value()) + "|" + e.what();
    } catch (const std::exception& e) {
      return std::string("0|") + e.what();
    }
  };
  // Without root the permission bits already apply, so the extraction runs in this process.
  if (geteuid() != 0) return run();
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child drops its capabilities, so the permission bits bind it even as root; if that
    // fails, the report says so and the assertions on the report fail.
    const std::string report = lzelvo_setup::test_support::DropEffectiveCapabilities()
                                   ? run()
                                   : std::string("the capabilities could not be dropped");
    ssize_t ignored = write(fds[1], report.data(), report.size());
    (void)ignored;
    // _exit ends the child without running exit handlers or test teardown meant for the parent.
    _exit(0);
  }
  // The parent closes its copy of the write end, so read returns 0 once the child has exited, and
  // the loop ends.
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  // Reaps the child; its exit status is not used.
  waitpid(pid, nullptr, 0);
  return report;
}

TEST(ExtractTest, FolderWithoutWritePermissionReportsPermissionDenied) {
  ScopedTestEnv env;
  // Everyone may read and search the test root, so that only the bits of `locked` stand in the
  // way.
  ASSERT_EQ(chmod(env.root().c_str(), 0755), 0);
  const std::string src = env.root() + "/src";
  WriteFile(src + "/a/b/file.txt", "text");
  const std::string archive = env.root() + "/dist.7z";
  // Only the file: its folders come from its path, not from items of their
  // own.
  RunShell("cd '" + src + "' && 7zz a -bd -bso0 '" + archive + "' a/b/file.txt >/dev/null");
  const std::string locked = env.root() + "/locked";
  fs::create_directories(locked);
  // Read-only for everyone, the owner included.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  const std::string report =
      FailureWithoutPrivileges([&] { Extract(archive, locked, nullptr, nullptr); });
  // The folder is made writable again after the run, whether it failed or not.
  chmod(locked.c_str(), 0755);

  // The errno before "|" must be EACCES, the system's own cause, not the "No such file or
  // directory" of a folder that could not be made.
  EXPECT_EQ(report.substr(0, report.find('|')), std::to_string(EACCES)) << report;
  EXPECT_NE(report.find("a/b/file.txt: "), std::string::npos) << report;
  EXPECT_NE(report.find(std::strerror(EACCES)), std::string::npos) << report;
  // Nothing is written below the locked folder.
  EXPECT_FALSE(fs::exists(locked + "/a"));
}

TEST(ExtractCallbackTest, ReportsAfterReachingTheTotalAreDropped) {
  std::vector<uint64_t> seen;
  ExtractCallback callback(
      [&](uint64_t total, uint64_t completed) {
        EXPECT_EQ(total, 1000u);
        seen.push_back(completed);
      },
      nullptr);
  callback.SetTotal(1000);
  // With no cancel callable, SetCompleted answers false every time. The second report of 1000
  // comes after the total is reached and is dropped.
  for (uint64_t c : {0, 400, 1000, 1000}) EXPECT_FALSE(callback.SetCompleted(c));
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 400, 1000}));
}

TEST(ExtractCallbackTest, ItemResultWinsOverAPlainMessage) {
  ExtractCallback callback(nullptr, [] { return true; });
  // The item's path is what ThrowIfFailed puts at the start of the text.
  EXPECT_TRUE(callback.PrepareOperation("dir/file.dll"));
  callback.MessageError("some message");
  // The item's result code replaces the earlier plain message in the error.
  callback.SetOperationResult(kDataError);
  try {
    callback.ThrowIfFailed();
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_STREQ(e.what(), "dir/file.dll: Data Error: Data Error");
  }
  // A code that the category does not know gives an empty message.
  EXPECT_EQ(w7zip_category().message(42), "");
  EXPECT_EQ(w7zip_category().message(6), "There are some data after the end of the payload data");
  // Codes of w7zip_category() are not equivalent to the generic io_error condition.
  EXPECT_FALSE(std::error_code(kCrcError, w7zip_category()) == std::errc::io_error);
}

// --- Hostile archives -------------------------------------------------------

TEST(PathSafetyTest, NamesAndLinkTargets) {
  // Backslashes count as separators, so "a\\..\\b" and UNC names are refused. Dots inside a
  // component, as in "a..b", are harmless. "a/.." is refused even though it names the destination
  // itself, and so is the empty name.
  struct {
    const char* name;
    bool safe;
  } names[] = {
      {"a.txt", true},
      {"dir/sub/a.txt", true},
      {"dir\\sub\\a.txt", true},
      {"./a", true},
      {"a..b/..c", true},
      {"", false},
      {"../a", false},
      {"a/../../b", false},
      {"a\\..\\b", false},
      {"..", false},
      {"/etc/passwd", false},
      {"\\Windows\\x", false},
      {"\\\\server\\share\\x", false},
      {"C:\\x", false},
      {"c:x", false},
      {"a/..", false},
  };
  for (const auto& c : names) EXPECT_EQ(internal::IsSafeItemPath(c.name), c.safe) << c.name;

  // Targets are resolved from the link's own folder: "d/lnk" to "../file" stays inside, while
  // "d/lnk" to "../../x" leaves the destination by one level. An empty target is refused, and
  // backslashes in both name and target count as separators.
  struct {
    const char* name;
    const char* target;
    bool safe;
  } links[] = {
      {"lnk", "file", true},
      {"d/lnk", "../file", true},
      {"d/e/lnk", "../../x/y", true},
      {"lnk", "./x/../y", true},
      {"lnk", "..", false},
      {"lnk", "../x", false},
      {"d/lnk", "../../x", false},
      {"d/lnk", "x/../../../y", false},
      {"lnk", "/etc", false},
      {"lnk", "C:\\Windows", false},
      {"lnk", "\\\\server\\share", false},
      {"lnk", "", false},
      {"d\\lnk", "..\\..\\x", false},
  };
  for (const auto& c : links) {
    EXPECT_EQ(internal::IsSafeLinkTarget(c.name, c.target), c.safe) << c.name << " -> " << c.target;
  }
}

struct HostileCase {
  const char* name;
  // Shell commands run in the work folder (which holds "victim/" beside the
  // destination "dest/"); they leave "evil.7z" there. $PWNED names a file
  // outside every test folder, unique to this test process.
  const char* make;
  // Prepared inside "dest/" before the extraction.
  const char* prepare;
};

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, FailsAndLeavesTheSurroundingsAlone) {
  ScopedTestEnv env;
  const std::string work = env.root() + "/work";
  WriteFile(work + "/victim/sentinel.txt", "keep me");
  WriteFile(work + "/src/ok.txt", "harmless");
  fs::create_directories(work + "/dest");
  // Outside the test's folder, so an escape would show; named per process,
  // since cases run in parallel.
  const std::string pwned = "/tmp/w7zip_pwned_" + std::to_string(getpid()) + ".txt";
  // The shell variable PWNED carries that path into the command that makes the archive.
  RunShell("cd '" + work + "' && PWNED='" + pwned + "' && " + GetParam().make);
  // Cases with an empty `prepare` leave dest empty.
  if (*GetParam().prepare) RunShell("cd '" + work + "/dest' && " + GetParam().prepare);
  const auto before = Snapshot(work + "/victim");
  const auto root_before = Snapshot(env.root() + "/home");

  // Any exception will do; what matters is what the run left on disk.
  EXPECT_THROW(Extract(work + "/evil.7z", work + "/dest", nullptr, nullptr), std::exception);

  // Neither the victim folder beside dest nor the environment's home folder may change, and no
  // pwned file may appear either in work or in /tmp.
  EXPECT_EQ(Snapshot(work + "/victim"), before);
  EXPECT_EQ(Snapshot(env.root() + "/home"), root_before);
  EXPECT_FALSE(fs::exists(work + "/pwned.txt"));
  EXPECT_FALSE(fs::exists(pwned));
}

// -spf keeps full or ".."-prefixed paths in the stored names, and -snl stores links as links. The
// last case adds inner/x.txt to an archive that already holds the link "inner", so extracting
// would create the link first and then write through it.
INSTANTIATE_TEST_SUITE_P(
    Archives, HostileArchiveTest,
    ::testing::Values(
        HostileCase{"DotDotName",
                    "echo pwned > pwned.txt && cd src && 7zz a -bd -bso0 -spf ../evil.7z ok.txt "
                    "../pwned.txt >/dev/null && rm ../pwned.txt",
                    ""},
        HostileCase{"DotDotIntoSibling",
                    "mkdir -p src/x && cp src/ok.txt victim/sentinel.new && cd src/x && "
                    "7zz a -bd -bso0 -spf ../../evil.7z ../../victim/sentinel.new >/dev/null && "
                    "rm ../../victim/sentinel.new",
                    ""},
        HostileCase{"AbsoluteName",
                    "echo pwned > \"$PWNED\" && 7zz a -bd -bso0 -spf evil.7z \"$PWNED\" "
                    ">/dev/null && rm \"$PWNED\"",
                    ""},
        HostileCase{"LinkOutOfTheDestination",
                    "cd src && ln -s ../../victim escape && 7zz a -bd -bso0 -snl ../evil.7z ok.txt "
                    "escape >/dev/null",
                    ""},
        HostileCase{"LinkWithNonAsciiTargetOutOfTheDestination",
                    "mkdir -p victim/папка && cd src && ln -s ../../victim/папка escape && "
                    "LC_ALL=C.UTF-8 7zz a -bd -bso0 -snl ../evil.7z ok.txt escape >/dev/null",
                    ""},
        HostileCase{"AbsoluteLink",
                    "cd src && ln -s \"$PWD/../victim\" escape && 7zz a -bd -bso0 -snl ../evil.7z "
                    "escape >/dev/null",
                    ""},
        HostileCase{"WriteThroughLinkAlreadyOnDisk",
                    "mkdir -p src/escape && echo pwned > src/escape/sentinel.txt && cd src && "
                    "7zz a -bd -bso0 ../evil.7z escape/sentinel.txt >/dev/null",
                    "ln -s ../victim escape"},
        HostileCase{"WriteThroughLinkAlreadyOnDiskBelowAFolderItem",
                    "mkdir -p src/escape/deeper && echo pwned > src/escape/deeper/sentinel.txt && "
                    "cd src && 7zz a -bd -bso0 ../evil.7z escape >/dev/null",
                    "mkdir escape && ln -s ../../victim escape/deeper"},
        HostileCase{
            "WriteThroughLinkFromTheSameArchive",
            "mkdir -p src/real && cd src && ln -s real inner && 7zz a -bd -bso0 -snl ../a.7z "
            "inner >/dev/null && rm inner && mkdir inner && echo pwned > inner/x.txt && "
            "cp ../a.7z ../evil.7z && 7zz a -bd -bso0 ../evil.7z inner/x.txt >/dev/null",
            ""}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace w7zip

namespace w7zip {
namespace {

// The solid block of every item as 7-Zip itself lists it (-1: no data).
std::vector<int> ListedBlocks(const std::string& archive) {
  // The technical listing of 7zz is written beside the archive and read back.
  const std::string listing = archive + ".slt";
  RunShell("7zz l -slt '" + archive + "' > '" + listing + "'");
  std::vector<int> blocks;
  std::istringstream in(ReadFile(listing));
  std::string line;
  bool items = false;
  while (std::getline(in, line)) {
    // The archive's own record, with a "Path = " line of its own, comes before the "----------"
    // line; only the records after it are items.
    if (line == "----------") items = true;
    if (!items || line.rfind("Path = ", 0) != 0) continue;
    // Each item starts as -1 and takes a block number only from a "Block = " line with a value.
    // Its record ends at the next blank line.
    blocks.push_back(-1);
    while (std::getline(in, line) && !line.empty()) {
      if (line.rfind("Block = ", 0) == 0 && line.size() > 8)
        blocks.back() = std::stoi(line.substr(8));
    }
  }
  return blocks;
}

TEST(ItemBlocksTest, MatchesTheBlocksSevenZipLists) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  MakeTree(src);
  for (int i = 0; i < 30; ++i) {
    WriteFile(src + "/many/f" + std::to_string(i) + ".bin", RandomBytes(40000, 100 + i));
  }
  // Small and single solid blocks, non-solid archives, an unpacked directory, blocks per
  // extension, and BCJ2 each give a different arrangement of folders and items.
  const MethodCase cases[] = {
      {"small solid blocks", "-m0=LZMA2 -ms=100k"},
      {"one solid block", "-m0=LZMA2 -ms=on"},
      {"not solid", "-m0=LZMA -ms=off"},
      {"header not packed", "-m0=LZMA2 -ms=200k -mhc=off"},
      {"blocks per extension", "-m0=PPMd -ms=e"},
      {"BCJ2", "-mf=BCJ2 -ms=300k"},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = env.root() + "/" + std::string(c.name) + ".7z";
    Pack(src, archive, c.switches);
    const std::vector<int> listed = ListedBlocks(archive);
    // The tree has well over 40 items, so a list that is cut short or empty cannot match by
    // chance.
    ASSERT_GT(listed.size(), 40u);
    EXPECT_EQ(internal::ItemBlocks(archive), listed);
  }
}

TEST(ItemBlocksTest, DamagedOrForeignFilesGiveNothingAndNeverCrash) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  MakeTree(src);
  const std::string archive = env.root() + "/dist.7z";
  Pack(src, archive, "-m0=LZMA2 -ms=100k");
  const std::string good = ReadFile(archive);
  ASSERT_FALSE(internal::ItemBlocks(archive).empty());

  EXPECT_TRUE(internal::ItemBlocks(env.root() + "/missing.7z").empty());
  WriteFile(env.root() + "/text.7z", TextBytes(5000));
  EXPECT_TRUE(internal::ItemBlocks(env.root() + "/text.7z").empty());
  // Cutting 40 bytes off the end removes part of the directory, which the start header still
  // announces.
  WriteFile(env.root() + "/cut.7z", good.substr(0, good.size() - 40));
  EXPECT_TRUE(internal::ItemBlocks(env.root() + "/cut.7z").empty());

  // Single-byte changes all over the directory (at the end of the file):
  // whatever they make of it, the reader returns.
  std::mt19937 random(7);
  const size_t tail = std::min<size_t>(good.size(), 400);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    // The changed byte lies in the last min(size, 400) bytes, where the directory is.
    const size_t at = good.size() - 1 - random() % tail;
    bytes[at] = static_cast<char>(random());
    // Every third round also changes a byte at offsets 12 to 27, which lie in the 20-byte tail of
    // the start header that holds the directory's place, length and checksum.
    if (round % 3 == 0) bytes[12 + random() % 16] = static_cast<char>(random());
    WriteFile(env.root() + "/mutated.7z", bytes);
    // The result is ignored; the reader only has to return.
    internal::ItemBlocks(env.root() + "/mutated.7z");
  }
}

}  // namespace
}  // namespace w7zip
