#include "platform/registry.h"

#include <gtest/gtest.h>

#include "base/build_constants.h"
#include "base/error.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

using test_support::ScopedTestEnv;

const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvo Test";

// The registry error's detail, or "" when `f` does not raise one.
template <typename F>
std::string RegistryErrorOf(F f) {
  try {
    f();
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kRegistry);
    return e.what();
  }
  return "";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(Registry, StringsReadAlikeWithAndWithoutTheirNul) {
  ScopedTestEnv env;
  WriteRegistryString(kKey, "Version", "abc");
  // Three characters and the NUL, in UTF-16.
  EXPECT_EQ(ReadRegistryValue(kKey, "Version"),
            (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  EXPECT_EQ(ReadRegistryString(kKey, "Version"), "abc");

  const std::uint8_t no_nul[] = {'x', 0, 'y', 0, 'z', 0};
  WriteRegistryValue(kKey, kRegistryString, "NoNul", no_nul, sizeof no_nul);
  EXPECT_EQ(ReadRegistryString(kKey, "NoNul"), "xyz");

  // Text after an inner NUL is not part of the string.
  const std::uint8_t inner_nul[] = {'a', 0, 0, 0, 'b', 0};
  WriteRegistryValue(kKey, kRegistryString, "Inner", inner_nul, sizeof inner_nul);
  EXPECT_EQ(ReadRegistryString(kKey, "Inner"), "a");

  const std::string folder = "/home/\xC3\xA9l\xC3\xA8ve/Zelvo \xF0\x9F\x98\x80";
  WriteRegistryString(kKey, "InstallLocation", folder);
  EXPECT_EQ(ReadRegistryString(kKey, "InstallLocation"), folder);
  // Key and value names compare without letter case.
  EXPECT_EQ(
      ReadRegistryString("SOFTWARE\\microsoft\\windows\\currentversion\\uninstall\\ZELVO TEST",
                         "installlocation"),
      folder);
}

TEST(Registry, MissingKeysAndValuesAndLongValuesFail) {
  ScopedTestEnv env;
  // Nothing written yet: the store does not even exist.
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] { ReadRegistryString(kKey, "Version"); }),
                         "RegOpenKeyEx: " + GetErrorText(2)));
  WriteRegistryString(kKey, "Version", "1");
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] { ReadRegistryString(kKey, "Missing"); }),
                         "RegQueryValueEx: "));
  const std::vector<std::uint8_t> big(5000, 'a');
  WriteRegistryValue(kKey, kRegistryString, "Big", big.data(), big.size());
  EXPECT_TRUE(
      StartsWith(RegistryErrorOf([] { ReadRegistryValue(kKey, "Big"); }), "RegQueryValueEx: "));
  const std::vector<std::uint8_t> limit(kRegistryValueBufferSize, 'a');
  WriteRegistryValue(kKey, kRegistryString, "Limit", limit.data(), limit.size());
  EXPECT_EQ(ReadRegistryValue(kKey, "Limit").size(), kRegistryValueBufferSize);
}

TEST(Registry, FlagIsAlwaysTheDwordOne) {
  ScopedTestEnv env;
  WriteRegistryString(kKey, "NoModify", "a long string value");
  WriteRegistryFlag(kKey, "NoModify");
  EXPECT_EQ(ReadRegistryValue(kKey, "NoModify"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  WriteRegistryFlag(kKey, "NoModify");
  EXPECT_EQ(ReadRegistryValue(kKey, "NoModify"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST(Registry, DeleteRefusesMissingKeysAndKeysWithSubkeys) {
  ScopedTestEnv env;
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] { DeleteMachineKey(kKey); }), "RegDeleteKey: "));

  const std::string child = std::string(kKey) + "\\Child";
  WriteRegistryString(child, "v", "1");
  WriteRegistryString(kKey, "v", "2");
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] { DeleteMachineKey(kKey); }), "RegDeleteKey: "));
  EXPECT_EQ(ReadRegistryString(kKey, "v"), "2");  // refused: nothing changed

  DeleteMachineKey(child);
  DeleteMachineKey(kKey);
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] { ReadRegistryString(kKey, "v"); }), "RegOpenKeyEx: "));
  // The parents made on the way stay, as the registry keeps them.
  EXPECT_TRUE(StartsWith(RegistryErrorOf([] {
                           ReadRegistryString(
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "v");
                         }),
                         "RegQueryValueEx: "));
}

TEST(Registry, DeleteEmptyKeyTakesOnlyKeysWithoutValuesOrSubkeys) {
  ScopedTestEnv env;
  const std::string base = std::string(kKey) + "\\Empty";
  WriteRegistryString(base + "\\WithValue", "v", "x");
  WriteRegistryString(base + "\\WithSub\\Child", "v", "x");
  DeleteMachineKey(base + "\\WithSub\\Child");  // leaves WithSub empty
  WriteRegistryString(base + "\\Parent\\Child", "v", "x");

  EXPECT_FALSE(DeleteEmptyMachineKey(base + "\\WithValue"));
  EXPECT_TRUE(RegistryKeyExists(base + "\\WithValue"));
  EXPECT_FALSE(DeleteEmptyMachineKey(base + "\\Parent"));
  EXPECT_TRUE(RegistryKeyExists(base + "\\Parent\\Child"));
  EXPECT_FALSE(DeleteEmptyMachineKey(base + "\\Missing"));
  EXPECT_TRUE(DeleteEmptyMachineKey(base + "\\WithSub"));
  EXPECT_FALSE(RegistryKeyExists(base + "\\WithSub"));
}

// The product entry takes along the keys above it that were made for it,
// and no key that was there before or that someone else uses meanwhile.
TEST(Registry, ProductEntryTakesAlongOnlyTheEmptyKeysMadeForIt) {
  ScopedTestEnv env;
  const std::string entry = GetProductUninstallKey();
  std::vector<std::string> above;
  for (std::size_t at = entry.find('\\'); at != std::string::npos; at = entry.find('\\', at + 1))
    above.push_back(entry.substr(0, at));
  std::vector<bool> existed;
  for (const std::string& key : above) existed.push_back(RegistryKeyExists(key));

  // Alone: afterwards every key above is as it was before.
  CreateProductUninstallKey();
  WriteRegistryString(entry, "DisplayName", "x");
  CreateProductUninstallKey();  // an existing entry keeps its record
  DeleteProductUninstallKey();
  EXPECT_FALSE(RegistryKeyExists(entry));
  for (std::size_t i = 0; i < above.size(); ++i)
    EXPECT_EQ(RegistryKeyExists(above[i]), existed[i]) << above[i];

  // Another program's entry beside ours keeps the Uninstall root and all
  // above it.
  const std::string root = above.back();
  CreateProductUninstallKey();
  WriteRegistryString(entry, "DisplayName", "x");
  WriteRegistryString(root + "\\Other Program", "DisplayName", "y");
  DeleteProductUninstallKey();
  EXPECT_FALSE(RegistryKeyExists(entry));
  EXPECT_EQ(ReadRegistryString(root + "\\Other Program", "DisplayName"), "y");
  DeleteMachineKey(root + "\\Other Program");

  // A record that names no key above the entry removes nothing but the
  // entry: another key, a text that is only a prefix of the entry's path.
  WriteRegistryString("Software\\LzelvoTestElsewhere\\Sub", "v", "x");
  DeleteMachineKey("Software\\LzelvoTestElsewhere\\Sub");
  for (const std::string& record :
       {std::string("Software\\LzelvoTestElsewhere"), root.substr(0, root.size() - 2), entry}) {
    WriteRegistryString(entry, kCreatedKeyValueName, record);
    DeleteProductUninstallKey();
    EXPECT_FALSE(RegistryKeyExists(entry)) << record;
    EXPECT_TRUE(RegistryKeyExists(root)) << record;
    EXPECT_TRUE(RegistryKeyExists("Software\\LzelvoTestElsewhere")) << record;
  }
  DeleteMachineKey("Software\\LzelvoTestElsewhere");
}

}  // namespace
}  // namespace lzelvo_setup
