#include "base/build_constants.h"

#include <string>

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The window shows the build's game under its catalogue title. Lookups are
// exact: anything but a catalogue id, near misses included, is its own title.
TEST(BuildConstantsTest, GameTitles) {
  EXPECT_EQ(GetGameTitle(), internal::GameTitleFor(kGameId));
  // Two ids of one game share its title; titles need not be ASCII.
  EXPECT_EQ(internal::GameTitleFor("Amber_VALE_EN"), "Amber Vale");
  EXPECT_EQ(internal::GameTitleFor("Amber_Vale"), "Amber Vale");
  EXPECT_EQ(internal::GameTitleFor("FRT"), "Хроники Севера: Ледяной рубеж");
  for (const char* id : {"Moravel", "amber_vale", "AMBER_VALE_EN", "Amber_VALE_EN ", " FRT", ""}) {
    EXPECT_EQ(internal::GameTitleFor(id), id) << "'" << id << "'";
  }
}

TEST(BuildConstantsTest, GameMetadataIsNamedAfterTheGame) {
  // The game is a build setting (LZ_GAME_ID); its default is Amber_VALE_EN.
  EXPECT_EQ(std::string(kGameMetaFileName), std::string(kGameId) + ".json");
  std::string meta = kGameMetaUrl;
  EXPECT_EQ(meta.rfind("http://", 0), 0u) << meta;
  EXPECT_TRUE(EndsWith(meta, std::string("/launcher_test/meta/") + kGameId + ".json")) << meta;
  // Exactly one path below the host: nothing doubled by the concatenation.
  EXPECT_EQ(meta.find("//", 7), std::string::npos) << meta;
}

TEST(BuildConstantsTest, ServicePaths) {
  const struct {
    const char* url;
    const char* scheme;
    const char* path;
  } cases[] = {
      {kDescriptorUrl, "https://", "/game-center_en/setup_desc.json"},
      {kApiBaseUrl, "http://", "/launcher/production"},
      {kLicenseUrl, "https://", "/pages/eula"},
  };
  for (const auto& c : cases) {
    std::string url = c.url;
    EXPECT_EQ(url.rfind(c.scheme, 0), 0u) << url;
    EXPECT_TRUE(EndsWith(url, c.path)) << url;
  }
}

}  // namespace
}  // namespace lzelvo_setup
