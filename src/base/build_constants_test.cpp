#include "base/build_constants.h"

#include <string>

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(BuildConstantsTest, GameTitles) {
  const struct {
    const char* id;
    const char* title;
  } cases[] = {
      {"RedCanyon", "Red Canyon"},
      {"Skyward_Origins", "Skyward Origins"},
      {"Amber_Vale", "Amber Vale"},
      {"Amber_VALE_EN", "Amber Vale"},
      {"FRT", "Хроники Севера: Ледяной рубеж"},
      // Not in the catalogue: the id itself, including near misses.
      {"Moravel", "Moravel"},
      {"amber_vale", "amber_vale"},
      {"RedCanyon ", "RedCanyon "},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::GameTitleFor(c.id), c.title) << "'" << c.id << "'";
  }
  EXPECT_EQ(GetGameTitle(), "Amber Vale");
}

TEST(BuildConstantsTest, GameMetadataIsNamedAfterTheGame) {
  EXPECT_STREQ(kGameId, "Amber_VALE_EN");
  EXPECT_STREQ(kGameMetaFileName, "Amber_VALE_EN.json");
  std::string meta = kGameMetaUrl;
  EXPECT_EQ(meta.rfind("http://", 0), 0u) << meta;
  EXPECT_TRUE(EndsWith(meta, "/launcher_test/meta/Amber_VALE_EN.json")) << meta;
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
