// The offline package's files as a setup reads them: the archive's name taken
// from an address, and the archive copied only when it is exactly the one the
// descriptor names.
#include "net/offline_package.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/string_util.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "support/test_env.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

using test_support::ScopedTestEnv;

TEST(OfflineArchiveName, IsAPlainNameFromTheAddressOrTheFallback) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://cdn.test/archives/launcherzelvo_3.1.0.7z", "launcherzelvo_3.1.0.7z"},
      {"https://cdn.test/a/launcher-3.7z?token=x/y#part", "launcher-3.7z"},
      // Nothing that could leave the package's folder or name another file.
      {"https://cdn.test/archives/..", "launcher.7z"},
      {"https://cdn.test/archives/.", "launcher.7z"},
      {"https://cdn.test/archives/", "launcher.7z"},
      {"https://cdn.test/a/..%2F..%2Fsetup.exe", "launcher.7z"},
      {"https://cdn.test/a/b\\..\\c.7z", "launcher.7z"},
      {"https://cdn.test/a/archive name.7z", "launcher.7z"},
      {"", "launcher.7z"},
  };
  for (const auto& c : cases) {
    SetupDescriptor descriptor;
    descriptor.url = c.url;
    EXPECT_EQ(OfflineArchiveName(descriptor), c.name) << c.url;
  }
}

class CopyOfflineArchiveTest : public ::testing::Test {
 protected:
  CopyOfflineArchiveTest() {
    // Over one copy block, so the check spans several.
    for (int i = 0; content_.size() < (3u << 20) / 2; ++i) content_ += std::to_string(i) + ",";
    package_.path = JoinPath(env_.root(), "launcher.7z");
    package_.size = static_cast<std::uint32_t>(content_.size());
    const Sha256Digest digest = Sha256Of(content_.data(), content_.size());
    package_.sha256 = ToHex(digest.data(), digest.size());
    test_support::WriteFile(package_.path, content_);
    copy_ = JoinPath(env_.root(), "copy.7z");
  }

  // The code and message CopyOfflineArchive throws; code -1 when it returns.
  std::pair<int, std::string> Refusal() {
    try {
      CopyOfflineArchive(package_, copy_, {});
    } catch (const error::exception& e) {
      return {e.code, e.what()};
    }
    return {-1, ""};
  }

  ScopedTestEnv env_;
  std::string content_;
  SetupDescriptor package_;
  std::string copy_;
};

TEST_F(CopyOfflineArchiveTest, CopiesTheArchiveTheDescriptorNames) {
  float last = 0;
  EXPECT_TRUE(CopyOfflineArchive(package_, copy_, [&last](float p) { last = p; }));
  EXPECT_EQ(test_support::ReadFile(copy_), content_);
  EXPECT_FLOAT_EQ(last, 100.0f);
}

TEST_F(CopyOfflineArchiveTest, RefusesAnotherArchiveAndKeepsNoCopy) {
  if (TextTable::CurrentLanguage() != English) GTEST_SKIP() << "texts of the English edition";
  const std::string damaged = "the file launcher.7z of the offline package is damaged";
  const struct {
    const char* what;
    std::string content;
    const char* message;
  } cases[] = {
      {"one byte changed", std::string(content_).replace(content_.size() / 2, 1, "#"),
       damaged.c_str()},
      {"one byte short", content_.substr(0, content_.size() - 1), damaged.c_str()},
      {"one byte more", content_ + "x", damaged.c_str()},
      {"empty", "", damaged.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::WriteFile(package_.path, c.content);
    const auto [code, message] = Refusal();
    EXPECT_EQ(code, error::kFileOpen);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(FileExists(copy_));
  }
  RemoveFile(package_.path);
  const auto [code, message] = Refusal();
  EXPECT_EQ(code, error::kFileOpen);
  EXPECT_NE(message.find("the offline package has no file launcher.7z"), std::string::npos)
      << message;
}

TEST_F(CopyOfflineArchiveTest, ACancelStopsTheCopyAndRemovesIt) {
  int asked = 0;
  EXPECT_FALSE(CopyOfflineArchive(package_, copy_, {}, [&asked] { return ++asked > 1; }));
  EXPECT_FALSE(FileExists(copy_));
}

}  // namespace
}  // namespace lzelvo_setup
