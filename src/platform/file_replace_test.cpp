// Renames that never replace and files replaced whole, on both systems.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

TEST(FileReplaceTest, RenameMovesAFolderWithItsContentAndNeverReplaces) {
  ScopedTestEnv env;
  const std::string from = JoinPath(env.root(), "launcher");
  const std::string to = JoinPath(env.root(), "launcher.previous");
  WriteFile(JoinPath(JoinPath(from, "data"), "a.bin"), "a");
  RenamePath(from, to);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadFile(JoinPath(JoinPath(to, "data"), "a.bin")), "a");

  // Onto an existing folder (even an empty one) or file: refused, both stay.
  const std::string empty = JoinPath(env.root(), "empty");
  ASSERT_TRUE(CreateDirectories(empty));
  const std::string file = JoinPath(env.root(), "file.txt");
  WriteFile(file, "file");
  for (const std::string& target : {empty, file}) {
    SCOPED_TRACE(target);
    try {
      RenamePath(to, target);
      FAIL() << "replaced";
    } catch (const error::exception& e) {
      EXPECT_EQ(e.code, error::kRenameFile);
      EXPECT_EQ(std::string(e.what()).rfind(to + " -> " + target + ":", 0), 0u) << e.what();
    }
    EXPECT_EQ(ReadFile(JoinPath(JoinPath(to, "data"), "a.bin")), "a");
  }
  EXPECT_EQ(ReadFile(file), "file");
  EXPECT_THROW(RenamePath(JoinPath(env.root(), "missing"), JoinPath(env.root(), "x")),
               error::exception);
}

TEST(FileReplaceTest, AtomicWriteReplacesTheWholeFileAndLeavesNothingElse) {
  ScopedTestEnv env;
  const std::string dir = JoinPath(env.root(), "d");
  ASSERT_TRUE(CreateDirectories(dir));
  const std::string path = JoinPath(dir, "manifest.json");
  WriteFileAtomically(path, std::string(100000, 'a'));
  WriteFileAtomically(path, "short");
  EXPECT_EQ(ReadFile(path), "short");
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(FileSystemPath(dir))) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // No folder to write into: the code of a file that cannot be opened.
  try {
    WriteFileAtomically(JoinPath(JoinPath(dir, "missing"), "m.json"), "x");
    FAIL() << "written";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kFileOpen);
  }
  // A file nobody holds can be replaced.
  EXPECT_NO_THROW(CheckFileReplaceable(path));
  EXPECT_NO_THROW(CheckFileReplaceable(JoinPath(dir, "missing.txt")));
}

}  // namespace
}  // namespace lzelvo_setup
