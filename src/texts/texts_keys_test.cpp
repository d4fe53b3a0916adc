// The code looks many texts up by key ("TextStartInstall"), and a key that is
// not in the table shows itself instead of a text. This test reads every
// source file and checks that each key it names is in the table.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;

// Every "Text..." string literal of the sources, with the first file naming
// it. The text table's own test names unknown keys on purpose.
std::map<std::string, std::string> KeysNamedInSources() {
  const std::regex literal("\"(Text[A-Za-z0-9_]*)\"");
  std::map<std::string, std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(LZ_SOURCE_DIR) / "src")) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || path.filename() == "texts_test.cpp") continue;
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), literal), end; it != end; ++it) {
      keys.emplace((*it)[1].str(), path.lexically_relative(LZ_SOURCE_DIR).generic_string());
    }
  }
  return keys;
}

TEST(TextKeys, EveryKeyTheSourcesNameIsInTheTable) {
  const auto keys = KeysNamedInSources();
  // The window alone looks up dozens: an empty result means the scan failed.
  ASSERT_GT(keys.size(), 30u);
  for (const auto& [key, file] : keys) {
    EXPECT_NE(internal::TextIn(English, key.c_str()), key.c_str()) << key << " in " << file;
  }
}

}  // namespace
}  // namespace lzelvo_setup
