/*
 * Tests the folder layer through its public calls: path splitting and joining, folder creation,
 * names outside ASCII, text conversion, temporary folders, tree removal and walking, disk-space
 * choice and error text. Most tests make a ScopedTestEnv and work under env.root(), some also
 * setting variables such as TMPDIR through it. Table tests put inputs and expected results in a
 * Case array and check each row with EXPECT so every failing row is reported. Error tests catch
 * error::exception and check both its code and its message.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "base/error.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::PathExists;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

TEST(DirectoryChain, SplitsByTheRulesOfEachPathStyle) {
  struct Case {
    const char* path;
    PathStyle style;
    std::vector<std::string> chain;
  };
  // An empty path gives an empty chain in both styles, which CreateDirectories turns into a
  // failure.
  const Case cases[] = {
      {"", PathStyle::kWindows, {}},
      {"", PathStyle::kPosix, {}},
      // The drive root is never created; every folder ends in a backslash.
      {"C:\\A\\B", PathStyle::kWindows, {"C:\\A\\", "C:\\A\\B\\"}},
      {"C:\\A\\B\\", PathStyle::kWindows, {"C:\\A\\", "C:\\A\\B\\"}},
      // The first "/" is split first, even with a "\" before it.
      {"C:\\A/B\\C", PathStyle::kWindows, {"C:\\A\\", "C:\\A\\B\\", "C:\\A\\B\\C\\"}},
      {"C:/A/B", PathStyle::kWindows, {"C:\\A\\", "C:\\A\\B\\"}},
      // Splitting at the "/" first skips the folder before the "\".
      {"C:\\A\\B/C", PathStyle::kWindows, {"C:\\A\\B\\", "C:\\A\\B\\C\\"}},
      {"rel\\x", PathStyle::kWindows, {"rel\\", "rel\\x\\"}},
      // POSIX: only "/" separates; a backslash is part of a name.
      {"/a/b", PathStyle::kPosix, {"/", "/a/", "/a/b/"}},
      {"/a//b/", PathStyle::kPosix, {"/", "/a/", "/a/b/"}},
      {"a\\b/c", PathStyle::kPosix, {"a\\b/", "a\\b/c/"}},
  };
  for (const auto& c : cases) {
    // Streaming c.path names the failing row.
    EXPECT_EQ(internal::DirectoryChain(c.path, c.style), c.chain) << c.path;
  }
}

TEST(CreateDirectories, MakesTheWholeChainAndAcceptsExistingFolders) {
  ScopedTestEnv env;
  // None of the three levels exists yet, so the whole chain must be created.
  const std::string deep = JoinPath(JoinPath(JoinPath(env.root(), "x"), "y"), "z");
  EXPECT_TRUE(CreateDirectories(deep));
  EXPECT_TRUE(PathExists(deep));
  // The second call meets only existing folders.
  EXPECT_TRUE(CreateDirectories(deep));  // again: no error

  EXPECT_FALSE(CreateDirectories(""));

  // A file standing in the way is not a folder.
  WriteFile(JoinPath(env.root(), "file"), "x");
  // A file as a parent makes the creation fail partway.
  EXPECT_FALSE(CreateDirectories(JoinPath(JoinPath(env.root(), "file"), "sub")));
  // The file itself is the target and is not a folder.
  EXPECT_FALSE(CreateDirectories(JoinPath(env.root(), "file")));
}

// A user or folder name outside ASCII (and outside any ANSI code page that
// Windows might read a narrow name in) reaches the file system unchanged
// through every call that names a file: the folder chain, the standard
// streams, the existence test, the listing and the removal.
TEST(FileSystemPath, NamesOutsideAsciiReachTheFileSystemUnchanged) {
  ScopedTestEnv env;
  const std::string user = JoinPath(env.root(), "Иван Петров");
  const std::string folder = JoinPath(user, "Игры и приложения");
  ASSERT_TRUE(CreateDirectories(folder));
  const std::string file = JoinPath(folder, "журнал ☃.txt");
  {
    // FileSystemPath gives the stream the name bytes without locale conversion.
    std::ofstream out(FileSystemPath(file), std::ios::binary);
    out << "строка";
    ASSERT_TRUE(out.good());
  }
  EXPECT_TRUE(FileExists(file));
  {
    std::ifstream in(FileSystemPath(file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "строка");
  }

  std::vector<std::string> names;
  WalkDirectory(user,
                [&names](const std::string&, const DirectoryEntry& e) { names.push_back(e.name); });
  // Content comes before its folder, so the file inside the nested folder is listed before that
  // folder.
  EXPECT_EQ(names, (std::vector<std::string>{"журнал ☃.txt", "Игры и приложения"}));

  RemoveDirectoryTree(user);
  EXPECT_FALSE(FileExists(user));
}

TEST(JoinPath, UsesOneSeparator) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(JoinPath("a", "b"), "a" + sep + "b");
  EXPECT_EQ(JoinPath("a" + sep, "b"), "a" + sep + "b");
  // An empty first part still gets a separator.
  EXPECT_EQ(JoinPath("", "b"), sep + "b");
}

TEST(TextConversion, RoundTripsAndRefusesMalformedInput) {
  const std::string samples[] = {"",
                                 "plain",
                                 "Zelvo \xC3\xA9t\xC3\xA9",
                                 "\xE2\x82\xAC",
                                 "\xF0\x9F\x98\x80 emoji",
                                 "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"};
  // Each sample must come back byte for byte after both conversions.
  for (const auto& s : samples) EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s) << s;
  // A three-byte sequence becomes a single wide character.
  EXPECT_EQ(Utf8ToWide("\xE2\x82\xAC"), std::wstring(1, L'\x20AC'));

  const std::string malformed[] = {
      "\x80",              // continuation byte first
      "\xC3",              // truncated
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok\xFF",
  };
  // Each must throw std::range_error with exactly this message; reaching ADD_FAILURE means it was
  // accepted.
  for (const auto& s : malformed) {
    try {
      Utf8ToWide(s);
      ADD_FAILURE() << "accepted malformed input";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "bad conversion");
    }
  }
  std::wstring lone;
  // A lone high surrogate where wchar_t is 16 bits, a value above the Unicode range where it is 32
  // bits; both must be refused.
  if (sizeof(wchar_t) == 2) {
    lone.push_back(static_cast<wchar_t>(0xD800));
  } else {
    lone.push_back(static_cast<wchar_t>(0x110000));
  }
  EXPECT_THROW(WideToUtf8(lone), std::range_error);
}

TEST(CreateTempDir, GivesANewUniqueFolderInTheTemporaryFolder) {
  ScopedTestEnv env;
  const std::string prefix = GetTempDir() + "launcherzelvo_setup_";
  const std::string a = CreateTempDir();
  const std::string b = CreateTempDir();
  EXPECT_NE(a, b);
  for (const auto& dir : {a, b}) {
    ASSERT_EQ(dir.compare(0, prefix.size(), prefix), 0) << dir;
    // Exactly six characters follow the prefix.
    EXPECT_EQ(dir.size(), prefix.size() + 6) << dir;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

TEST(CreateTempDir, FailsWithCode5WhenTheTemporaryFolderIsMissing) {
  ScopedTestEnv env;
  // The folder named by TMPDIR does not exist; GetTempDir returns it anyway, so the failure must
  // come from creating inside it.
  env.Set("TMPDIR", JoinPath(env.root(), "missing"));
  try {
    CreateTempDir();
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kCreateTempDir);
    EXPECT_STRNE(e.what(), "");
  }
}

// Records every percentage a removal reports.
struct Progress {
  std::vector<float> values;
  PercentCallback callback() {
    // The lambda captures this, so Progress must outlive every call; here it stays in scope for
    // the whole removal.
    return [this](float p) { values.push_back(p); };
  }
};

TEST(RemoveDirectoryTree, ReportsProgressPerFileAndOnceForTreesWithoutFiles) {
  ScopedTestEnv env;
  struct Case {
    const char* name;
    std::vector<std::string> files;    // relative to the tree
    std::vector<std::string> folders;  // empty ones
    std::vector<float> progress;
  };
  const Case cases[] = {
      {"missing", {}, {}, {100.0f}},
      {"empty_folders", {}, {"a", "a/b", "c"}, {100.0f}},
      {"four_files",
       {"1", "sub/2", "sub/deeper/3", "4"},
       {"sub/empty"},
       {25.0f, 50.0f, 75.0f, 100.0f}},
  };
  for (const auto& c : cases) {
    const std::string tree = JoinPath(env.root(), c.name);
    for (const auto& f : c.folders) ASSERT_TRUE(CreateDirectories(JoinPath(tree, f)));
    for (const auto& f : c.files) WriteFile(JoinPath(tree, f), "data");
    Progress progress;
    RemoveDirectoryTree(tree, progress.callback());
    EXPECT_EQ(progress.values, c.progress) << c.name;
    EXPECT_FALSE(PathExists(tree)) << c.name;
  }
  // Without a callback nothing is reported, the tree still goes.
  WriteFile(JoinPath(env.root(), "quiet/f"), "x");
  RemoveDirectoryTree(JoinPath(env.root(), "quiet"));
  EXPECT_FALSE(PathExists(JoinPath(env.root(), "quiet")));
}

TEST(RemoveDirectoryTree, DeletesLinksAsLinksAndLeavesTheirTargets) {
  ScopedTestEnv env;
  const std::string outside = JoinPath(env.root(), "outside");
  WriteFile(JoinPath(outside, "keep.txt"), "precious");
  const std::string tree = JoinPath(env.root(), "tree");
  WriteFile(JoinPath(tree, "own.txt"), "x");
  // A folder link, a file link and a dangling link; none may be followed during removal.
  fs::create_directory_symlink(outside, JoinPath(tree, "dir_link"));
  fs::create_symlink(JoinPath(outside, "keep.txt"), JoinPath(tree, "file_link"));
  fs::create_symlink(JoinPath(env.root(), "nonexistent"), JoinPath(tree, "dangling"));

  Progress progress;
  RemoveDirectoryTree(tree, progress.callback());
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(ReadFile(JoinPath(outside, "keep.txt")), "precious");
  EXPECT_EQ(progress.values, std::vector<float>{100.0f});  // one regular file

  // A link given as the tree itself is removed, its target is not touched.
  const std::string top_link = JoinPath(env.root(), "top_link");
  fs::create_directory_symlink(outside, top_link);
  // No callback is passed here.
  RemoveDirectoryTree(top_link);
  EXPECT_FALSE(PathExists(top_link));
  EXPECT_EQ(ReadFile(JoinPath(outside, "keep.txt")), "precious");
}

TEST(WalkDirectory, VisitsContentBeforeItsFolder) {
  ScopedTestEnv env;
  const std::string tree = JoinPath(env.root(), "walk");
  WriteFile(JoinPath(tree, "d/e/f.txt"), "x");
  std::vector<std::string> seen;
  WalkDirectory(tree, [&seen](const std::string& folder, const DirectoryEntry& e) {
    seen.push_back(JoinPath(folder, e.name));
  });
  // Deepest first: the file, then its folder, then that folder's parent.
  const std::vector<std::string> expected = {JoinPath(tree, "d/e/f.txt"), JoinPath(tree, "d/e"),
                                             JoinPath(tree, "d")};
  EXPECT_EQ(seen, expected);

  seen.clear();
  // A missing root visits nothing and does not throw.
  WalkDirectory(JoinPath(env.root(), "missing"),
                [&seen](const std::string&, const DirectoryEntry& e) { seen.push_back(e.name); });
  EXPECT_TRUE(seen.empty());
}

TEST(RemoveFile, FailsWithCode12AndThePath) {
  ScopedTestEnv env;
  const std::string missing = JoinPath(env.root(), "nothing.txt");
  try {
    RemoveFile(missing);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRemoveFile);
    // The message is the path, ": " and the error text, exactly.
    EXPECT_EQ(std::string(e.what()), missing + ": no such file or directory");
  }
}

TEST(PickMostFreeSpace, ChoosesTheMostFreeSpaceKeepingTheEarlierOnTies) {
  struct Case {
    std::vector<std::string> candidates;
    std::map<std::string, std::int64_t> free;  // -1: the query fails
    std::string chosen;
  };
  const Case cases[] = {
      {{"C:", "D:"}, {{"C:", 10}, {"D:", 10}}, "C:"},
      {{"C:", "D:"}, {{"C:", 10}, {"D:", 11}}, "D:"},
      {{"A:", "C:"}, {{"A:", -1}, {"C:", 5}}, "C:"},
      {{"C:"}, {{"C:", 0}}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    // Looks up the free space for each candidate; a missing key would throw std::out_of_range from
    // at.
    const auto free = [&c](const std::string& candidate) -> std::uint64_t {
      const std::int64_t v = c.free.at(candidate);
      // A failing query throws like GetFreeSpace does, and PickMostFreeSpace must skip that
      // candidate.
      if (v < 0) throw error::exception(error::kGetDiskSpace, " (21) not ready");
      return static_cast<std::uint64_t>(v);
    };
    EXPECT_EQ(internal::PickMostFreeSpace(c.candidates, free), c.chosen);
  }
}

TEST(GetErrorText, HasTheCodeInParenthesesAndNoLineBreak) {
  const std::string text = GetErrorText(2);
  // The code comes first, in parentheses with a space on each side.
  EXPECT_EQ(text.compare(0, 5, " (2) "), 0) << text;
  EXPECT_GT(text.size(), 5u);
  // No line break, so the text fits inside a one-line message.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace lzelvo_setup
