// The installation's manifest: made from an archive's directory, written and
// read back, damaged in every way a file can be, and the check of one file.
#include "install/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/w7zip.h"
#include "base/error.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

// Lists only the folder's direct entries, as bare names, in directory order; callers sort before
// comparing.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// An archive of a few files (one empty, one in a folder with a non-ASCII
// name, one large enough for a solid block of its own), unpacked.
class ManifestTest : public ::testing::Test {
 protected:
  // Builds a real 7z archive with the 7zz command-line tool through the shell, so the test needs
  // 7zz on the path, then unpacks it into folder_ so the manifest can be checked against files the
  // archive really produced.
  void SetUp() override {
    const std::string src = env_.root() + "/src";
    WriteFile(src + "/launcherzelvo.exe", "launcher 3.2.0");
    WriteFile(src + "/empty.txt", "");
    // A non-ASCII folder puts UTF-8 names into the archive and the JSON, and 200000 bytes leave
    // room for the byte flipped at offset 123456 later.
    WriteFile(src + "/данные/таблица.bin", test_support::RandomBytes(200000, 4));
    WriteFile(src + "/data/deep/payload.bin", "payload");
    archive_ = env_.root() + "/dist.7z";
    ASSERT_EQ(std::system(("cd '" + src + "' && 7zz a -bd -bso0 -bsp0 -m0=LZMA2 '" + archive_ +
                           "' . >/dev/null")
                              .c_str()),
              0);
    folder_ = env_.root() + "/apps/launcher";
    w7zip::Extract(archive_, folder_, {}, {});
  }

  // Returns a pointer into `manifest`, valid only while that manifest lives; null when no entry
  // has that exact path.
  const ManifestFile* Find(const Manifest& manifest, const std::string& path) {
    for (const ManifestFile& file : manifest.files) {
      if (file.path == path) return &file;
    }
    return nullptr;
  }

  ScopedTestEnv env_;
  std::string archive_;
  std::string folder_;
};

TEST_F(ManifestTest, ListsEveryFileWithTheDirectorysSizeAndCrcAndEveryFolder) {
  const Manifest manifest = ManifestOfArchive(archive_, "3.2.0");
  EXPECT_EQ(manifest.version, "3.2.0");
  // Four files; the three folders are listed apart, not as files.
  ASSERT_EQ(manifest.files.size(), 4u);
  const ManifestFile* table = Find(manifest, "данные/таблица.bin");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size, 200000u);
  EXPECT_TRUE(table->has_crc32);
  const ManifestFile* empty = Find(manifest, "empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0u);
  // An empty file carries a CRC whether or not the archive recorded one, since a zero size gives
  // CRC32 zero.
  EXPECT_TRUE(empty->has_crc32);
  ASSERT_NE(Find(manifest, "data/deep/payload.bin"), nullptr);
  std::vector<std::string> folders = manifest.folders;
  // Folder order follows the archive, so it is sorted before comparing.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"data", "data/deep", "данные"}));
  // The directory's figures are those of the files the archive unpacks to.
  for (const ManifestFile& file : manifest.files) {
    EXPECT_EQ(VerifyInstalledFile(folder_, file), FileCheck::kIntact) << file.path;
  }
}

TEST_F(ManifestTest, WritesAtomicallyAndReadsBackTheSame) {
  Manifest manifest = ManifestOfArchive(archive_, "3.2.0");
  WriteManifest(folder_, manifest);
  // The second write replaces the first; reading back must show the later version and one file
  // fewer.
  manifest.version = "3.2.1";
  manifest.files.pop_back();
  WriteManifest(folder_, manifest);  // over the first one

  const ManifestReading reading = ReadManifest(folder_);
  // The problem text is printed on failure to show why the read did not succeed.
  ASSERT_EQ(reading.state, ManifestState::kRead) << reading.problem;
  EXPECT_EQ(reading.manifest.version, "3.2.1");
  ASSERT_EQ(reading.manifest.files.size(), manifest.files.size());
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    EXPECT_EQ(reading.manifest.files[i].path, manifest.files[i].path);
    EXPECT_EQ(reading.manifest.files[i].size, manifest.files[i].size);
    EXPECT_EQ(reading.manifest.files[i].has_crc32, manifest.files[i].has_crc32);
    EXPECT_EQ(reading.manifest.files[i].crc32, manifest.files[i].crc32);
  }
  EXPECT_EQ(reading.manifest.folders, manifest.folders);
  // Nothing but the manifest itself is left beside the unpacked files.
  std::vector<std::string> names = Names(folder_);
  std::sort(names.begin(), names.end());
  // No temporary file from the write remains, only setup_manifest.json next to the unpacked items.
  EXPECT_EQ(names, (std::vector<std::string>{"data", "empty.txt", "launcherzelvo.exe",
                                             "setup_manifest.json", "данные"}));
  // The names stay UTF-8 in the file, not escaped.
  EXPECT_NE(ReadFile(ManifestPath(folder_)).find("\"данные\""), std::string::npos);
}

TEST_F(ManifestTest, TellsAnAbsentManifestFromADamagedOne) {
  // Right after unpacking there is no manifest yet, so the reading is kAbsent; a folder that does
  // not exist reads the same way.
  EXPECT_EQ(ReadManifest(folder_).state, ManifestState::kAbsent);
  EXPECT_EQ(ReadManifest(env_.root() + "/no/such/folder").state, ManifestState::kAbsent);

  // The valid document puts "folders" before "files" and leaves the second file without crc32,
  // showing that key order is free and crc32 optional.
  const std::string good =
      R"({"format": 1, "version": "3.2.0", "folders": ["data"], "files": [)"
      R"({"path": "data/a.bin", "size": 3, "crc32": "0000abcd"}, {"path": "b", "size": 0}]})";
  struct Case {
    const char* name;
    std::string text;
    ManifestState state;
  };
  const std::vector<Case> cases = {
      {"valid", good, ManifestState::kRead},
      {"unknown fields are ignored",
       R"({"format": 1, "version": "1", "files": [], "folders": [], "later": {}})",
       ManifestState::kRead},
      {"empty file", "", ManifestState::kDamaged},
      {"cut short", good.substr(0, good.size() / 2), ManifestState::kDamaged},
      {"not an object", "[1, 2]", ManifestState::kDamaged},
      {"another format", R"({"format": 2, "version": "1", "files": [], "folders": []})",
       ManifestState::kDamaged},
      {"no files", R"({"format": 1, "version": "1", "folders": []})", ManifestState::kDamaged},
      {"a path leaving the folder",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "../x", "size": 1}]})",
       ManifestState::kDamaged},
      {"an absolute path",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "/etc/x", "size": 1}]})",
       ManifestState::kDamaged},
      {"a drive",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "C:x", "size": 1}]})",
       ManifestState::kDamaged},
      {"a backslash",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "a\\..\\..\\x", "size": 1}]})",
       ManifestState::kDamaged},
      {"an empty part",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "a//b", "size": 1}]})",
       ManifestState::kDamaged},
      {"a negative size",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "a", "size": -1}]})",
       ManifestState::kDamaged},
      {"a size as text",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "a", "size": "1"}]})",
       ManifestState::kDamaged},
      {"a CRC that is no CRC",
       R"({"format": 1, "version": "1", "folders": [], "files": [{"path": "a", "size": 1, "crc32": "xyz"}]})",
       ManifestState::kDamaged},
      {"a folder leaving the folder",
       R"({"format": 1, "version": "1", "folders": [".."], "files": []})", ManifestState::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the manifest file before reading it.
    WriteFile(ManifestPath(folder_), c.text);
    const ManifestReading reading = ReadManifest(folder_);
    EXPECT_EQ(reading.state, c.state) << reading.problem;
    if (c.state == ManifestState::kDamaged) {
      EXPECT_FALSE(reading.problem.empty());
      // A damaged reading must carry a reason and no entries from before the fault.
      EXPECT_TRUE(reading.manifest.files.empty());
    }
  }
  WriteFile(ManifestPath(folder_), good);
  const ManifestReading reading = ReadManifest(folder_);
  ASSERT_EQ(reading.manifest.files.size(), 2u);
  // "0000abcd" parses to 0xabcd, and the entry without crc32 reads back with has_crc32 false.
  EXPECT_EQ(reading.manifest.files[0].crc32, 0xabcdu);
  EXPECT_FALSE(reading.manifest.files[1].has_crc32);
}

TEST_F(ManifestTest, VerifiesOneFileBySizeThenCrc) {
  const Manifest manifest = ManifestOfArchive(archive_, "3.2.0");
  // A copy of the entry, so the checks below use the size and CRC recorded from the archive.
  const ManifestFile table = *Find(manifest, "данные/таблица.bin");
  const std::string path = folder_ + "/данные/таблица.bin";
  const std::string intact = ReadFile(path);
  struct Case {
    const char* name;
    std::function<void()> damage;
    FileCheck check;
  };
  const std::vector<Case> cases = {
      {"intact", [] {}, FileCheck::kIntact},
      {"deleted", [&] { fs::remove(path); }, FileCheck::kMissing},
      {"a folder in its place",
       [&] {
         // A folder at the file's path must count as missing, not as unreadable.
         fs::remove(path);
         fs::create_directory(path);
       },
       FileCheck::kMissing},
      {"one byte more", [&] { WriteFile(path, intact + "x"); }, FileCheck::kSizeDiffers},
      {"one byte changed",
       [&] {
         std::string changed = intact;
         // Flipping one bit keeps the size, so only the CRC can tell the change.
         changed[123456] ^= 0x20;
         WriteFile(path, changed);
       },
       FileCheck::kCrcDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also clears the folder left by the previous case before the intact file is
    // written back.
    fs::remove_all(path);
    WriteFile(path, intact);
    c.damage();
    EXPECT_EQ(VerifyInstalledFile(folder_, table), c.check);
  }
  // Without a recorded CRC only the size counts.
  ManifestFile no_crc = table;
  no_crc.has_crc32 = false;
  std::string changed = intact;
  changed[0] ^= 1;
  fs::remove_all(path);
  WriteFile(path, changed);
  // Still kIntact, though byte 0 differs from the archive's content.
  EXPECT_EQ(VerifyInstalledFile(folder_, no_crc), FileCheck::kIntact);
}

TEST(ManifestHelpers, InstalledPathJoinsThePartsWithTheSystemsSeparator) {
  // Three parts give three nested JoinPath calls; a single part gives one.
  EXPECT_EQ(InstalledPath("/opt/l", "a/b/c.txt"),
            JoinPath(JoinPath(JoinPath("/opt/l", "a"), "b"), "c.txt"));
  EXPECT_EQ(InstalledPath("/opt/l", "c.txt"), JoinPath("/opt/l", "c.txt"));
  // The expected key depends on the build's separator, so one test covers both systems.
  EXPECT_EQ(ManifestPathKey("Data/A.bin"), kPathSeparator == '\\' ? "data/a.bin" : "Data/A.bin");
}

TEST(ManifestHelpers, ADirectoryThatCannotBeReadIsTheInstallersError) {
  ScopedTestEnv env;
  // Text that is no archive makes the directory unreadable, and the engine's failure must surface
  // as kInstaller, not as another exception type.
  WriteFile(env.root() + "/not.7z", "not an archive");
  try {
    ManifestOfArchive(env.root() + "/not.7z", "1");
    // Reaching this line means nothing was thrown.
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kInstaller);
  }
}

}  // namespace
}  // namespace lzelvo_setup
