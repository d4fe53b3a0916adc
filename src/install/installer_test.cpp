// The installer against the POSIX backends: the product entry, unpacking with
// progress and cancel, the desktop link, and the code-17 conversion.
#include "install/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "install/install_test_util.h"
#include "install/uninstaller.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using install_test::BreadcrumbCount;
using install_test::BreadcrumbsSince;
using install_test::Contains;
using install_test::MakeDistribution;
using test_support::ReadFile;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

// A full install with a link into a folder whose name has blanks, checking every entry value, the
// unpacked files, the progress sequence and the breadcrumbs.
TEST(InstallerTest, WritesTheProductEntryUnpacksAndLinks) {
  ScopedTestEnv env;
  const std::string archive = MakeDistribution(env, "dist", "1.2.3");
  // The blanks in this folder name exercise the quoting of UninstallString.
  const std::string folder = env.root() + "/apps/Zelvo Vizo Zezori EN";
  // The count taken before the call lets the checks below look only at this call's breadcrumbs.
  size_t crumbs = BreadcrumbCount();
  std::vector<float> seen;

  Installer::Install(archive, "1.2.3", folder, true, [&](float p) { seen.push_back(p); });

  const std::string key = GetProductUninstallKey();
  EXPECT_EQ(ReadRegistryString(key, "DisplayName"), "Zelvo Vizo Zezori EN");
  EXPECT_EQ(ReadRegistryString(key, "DisplayIcon"), folder + "/launcherzelvo.exe");
  EXPECT_EQ(ReadRegistryString(key, "InstallLocation"), folder);
  EXPECT_EQ(ReadRegistryString(key, "Version"), "1.2.3");
  // Flags are the DWORD 1 stored little-endian.
  EXPECT_EQ(ReadRegistryValue(key, "NoModify"), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(ReadRegistryValue(key, "NoRepair"), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(ReadRegistryString(key, "Publisher"), "Zelvo");
  // Quoted: the folder holds blanks.
  EXPECT_EQ(ReadRegistryString(key, "UninstallString"), "\"" + folder + "/uninstall.exe\"");
  EXPECT_EQ(ReadRegistryString(key, "QuietUninstallString"), "\"" + folder + "/uninstall.exe\" /S");
  EXPECT_EQ(ReadRegistryString(key, "DisplayVersion"), "1.2.3");
  const std::string date = ReadRegistryString(key, "InstallDate");
  EXPECT_EQ(date, GetLocalDateText());
  // InstallDate is "yyyymmdd", so it is eight characters.
  EXPECT_EQ(date.size(), 8u);
  // The unpacked bytes in KB, rounded up, as a DWORD: the demo files are a
  // few bytes each, so one KB.
  EXPECT_EQ(ReadRegistryValue(key, "EstimatedSize"), (std::vector<uint8_t>{1, 0, 0, 0}));

  EXPECT_EQ(ReadFile(folder + "/launcherzelvo.exe"), "launcher 1.2.3");
  EXPECT_EQ(ReadFile(folder + "/data/payload.bin"), "payload");
  ASSERT_FALSE(seen.empty());
  // Progress starts at 0, ends at 100 and never decreases.
  EXPECT_FLOAT_EQ(seen.front(), 0.0f);
  EXPECT_FLOAT_EQ(seen.back(), 100.0f);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(fs::exists(LauncherLinkPath()));

  auto lines = BreadcrumbsSince(crumbs);
  ASSERT_GE(lines.size(), 4u);
  // Install's own breadcrumb comes first, with the empty field between the commas as Install
  // writes it.
  EXPECT_EQ(lines[0], "[Installer] Install: " + archive + ", " + folder + ", , 1");
  EXPECT_TRUE(Contains(lines, "[Installer] Add to " + key));
  EXPECT_TRUE(Contains(lines, "[Installer] Uncompress"));
  // The link is the last stage, after WriteEntry.
  EXPECT_EQ(lines.back(), "[Installer] CreateLauncherLink");
}

// Checks the rounding and the clamp of EstimatedSizeKb.
TEST(InstallerTest, EstimatedSizeIsKilobytesRoundedUp) {
  const struct {
    std::uint64_t bytes;
    std::uint32_t kb;
  } cases[] = {
      {0, 0},
      {1, 1},
      {1024, 1},
      {1025, 2},
      {212u << 20, 212u << 10},
      // Past what a DWORD of KB holds (4 TB): the largest DWORD.
      {std::uint64_t{1} << 42, 0xFFFFFFFFu},
      {~std::uint64_t{0}, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(EstimatedSizeKb(c.bytes), c.kb) << c.bytes;
}

// A second install into the same folder must replace files and entry values.
TEST(InstallerTest, InstallingOverAnInstallationReplacesFilesAndValues) {
  ScopedTestEnv env;
  const std::string folder = env.root() + "/apps/launcher";
  // The old payload is longer than the new one, so a file that was overwritten without being
  // truncated would show leftover bytes.
  Installer::Install(MakeDistribution(env, "old", "1.0", "old payload, longer than the new one"),
                     "1.0", folder, false, nullptr);
  const std::string key = GetProductUninstallKey();
  // A tampered value must be rewritten by the next install.
  WriteRegistryString(key, "UninstallString", "something else");

  size_t crumbs = BreadcrumbCount();
  Installer::Install(MakeDistribution(env, "new", "2.0", "new"), "2.0", folder, false, nullptr);

  EXPECT_EQ(ReadFile(folder + "/data/payload.bin"), "new");
  EXPECT_EQ(ReadFile(folder + "/launcherzelvo.exe"), "launcher 2.0");
  EXPECT_EQ(ReadRegistryString(key, "Version"), "2.0");
  EXPECT_EQ(ReadRegistryString(key, "UninstallString"), "\"" + folder + "/uninstall.exe\"");
  // Without the link option: no link, no breadcrumb for it.
  EXPECT_FALSE(fs::exists(LauncherLinkPath()));
  auto lines = BreadcrumbsSince(crumbs);
  EXPECT_FALSE(Contains(lines, "[Installer] CreateLauncherLink"));
  // The 0 at the end is the create_link flag of this call.
  EXPECT_EQ(lines.front(), "[Installer] Install: " + env.root() + "/new.7z, " + folder + ", , 0");
}

// A corrupted archive must fail with kInstaller and leave no "Version" behind.
TEST(InstallerTest, DamagedArchiveFailsWithCode17WithoutAVersion) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  const std::string marker = "--the-part-that-gets-damaged--";
  WriteFile(src + "/launcherzelvo.exe", "launcher");
  // The marker sits between two 3000-byte runs, giving the corruption a known place inside one
  // file's data.
  WriteFile(src + "/zdata/table.txt", std::string(3000, 'x') + marker + std::string(3000, 'y'));
  const std::string archive = env.root() + "/dist.7z";
  // Copy mode with solid off stores the file bytes verbatim, so the marker can be found in the
  // archive itself.
  ASSERT_EQ(std::system(("cd '" + src + "' && 7zz a -bd -bso0 -m0=Copy -ms=off '" + archive +
                         "' . >/dev/null")
                            .c_str()),
            0);
  std::string bytes = ReadFile(archive);
  // Flipping the low bit of the marker's first byte damages only that file's data, so its CRC
  // check fails.
  bytes[bytes.find(marker)] ^= 1;
  WriteFile(archive, bytes);
  const std::string folder = env.root() + "/apps/launcher";

  try {
    Installer::Install(archive, "3.1", folder, true, nullptr);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kInstaller);
    EXPECT_STREQ(e.what(), "zdata/table.txt: CRC Failed: CRC Failed");
  }
  // Nothing is registered for a folder the unpacking did not complete.
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "UninstallString"), error::exception);
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
  // A file unpacked before the failure stays in the folder.
  EXPECT_EQ(ReadFile(folder + "/launcherzelvo.exe"), "launcher");
  EXPECT_FALSE(fs::exists(LauncherLinkPath()));

  try {
    // A missing archive is converted to kInstaller as well.
    Installer::Install(env.root() + "/missing.7z", "3.1", folder, false, nullptr);
    FAIL() << "no error";
  } catch (const error::exception& e) {
    EXPECT_EQ(e.code, error::kInstaller);
  }
}

// A cancel during unpacking must return normally, leaving a partial folder and no entry or link.
TEST(InstallerTest, CancelDuringUnpackingReturnsNormallyWithAPartialFolder) {
  ScopedTestEnv env;
  const std::string src = env.root() + "/src";
  // Thirty files of 300000 bytes, so the unpacking spans many progress reports. The formula makes
  // each file's contents differ by its index i.
  for (int i = 0; i < 30; ++i) {
    std::string data(300000, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 7919 + i * 31) >> 3);
    WriteFile(src + "/file" + std::to_string(100 + i), data);
  }
  const std::string archive = env.root() + "/dist.7z";
  ASSERT_EQ(
      std::system(
          ("cd '" + src + "' && 7zz a -bd -bso0 -m0=LZMA2 '" + archive + "' . >/dev/null").c_str()),
      0);
  const std::string folder = env.root() + "/apps/launcher";
  float last = -1;
  InstallReport report;
  CancelToken cancel;
  Installer::Install(
      archive, "1.0", folder, true,
      [&](float p) {
        last = p;
        // Cancels once progress reaches 40; the engine stops between blocks.
        if (p >= 40) cancel.Cancel();
      },
      &report, {}, &cancel);
  EXPECT_TRUE(cancel.IsCancelled());
  EXPECT_LT(last, 100);
  // Files are named file100 to file129: the first one exists, the last one was never reached.
  EXPECT_TRUE(fs::exists(folder + "/file100"));
  EXPECT_FALSE(fs::exists(folder + "/file129"));
  // Neither a "Version" nor a link for a partial folder.
  EXPECT_THROW(ReadRegistryString(GetProductUninstallKey(), "Version"), error::exception);
  EXPECT_FALSE(fs::exists(LauncherLinkPath()));
  EXPECT_FALSE(report.entry_written);
  EXPECT_FALSE(report.link_created);
  EXPECT_FALSE(report.completed);
}

// The installer writes exactly the values of kEntryValues, and a snapshot of
// them puts the entry back as it was: values that were absent are deleted,
// an entry that did not exist goes altogether.
TEST(InstallerTest, EntrySnapshotPutsBackExactlyTheValuesTheInstallerWrites) {
  ScopedTestEnv env;
  const std::string key = GetProductUninstallKey();
  const std::vector<EntryValue> values(std::begin(kEntryValues), std::end(kEntryValues));
  // The list has twelve values.
  EXPECT_EQ(values.size(), 12u);

  // Taken with no entry, so key_existed is false, and RestoreEntry deletes the key outright.
  const EntrySnapshot nothing = SnapshotEntry(values);
  Installer::WriteEntry(env.root() + "/apps/a", "3.1.0", 5000);
  for (const EntryValue& value : kEntryValues) {
    EXPECT_NO_THROW(ReadRegistryValue(key, value.name)) << value.name;
  }
  RestoreEntry(nothing);
  EXPECT_FALSE(RegistryKeyExists(key));

  // An older installation's entry: some of the values, and one of its own.
  WriteRegistryString(key, "Version", "3.0.0");
  WriteRegistryString(key, "InstallLocation", "/old");
  // "gcid" is not in kEntryValues, so neither the snapshot nor the restore touches it.
  WriteRegistryString(key, "gcid", "42");
  const EntrySnapshot before = SnapshotEntry(values);
  Installer::WriteEntry(env.root() + "/apps/b", "3.2.0", 5000);
  EXPECT_EQ(ReadRegistryString(key, "Version"), "3.2.0");
  RestoreEntry(before);
  RestoreEntry(before);  // again: nothing changes
  EXPECT_EQ(ReadRegistryString(key, "Version"), "3.0.0");
  EXPECT_EQ(ReadRegistryString(key, "InstallLocation"), "/old");
  EXPECT_EQ(ReadRegistryString(key, "gcid"), "42");
  // Every listed value that was absent before WriteEntry must be deleted again.
  for (const EntryValue& value : kEntryValues) {
    const std::string name = value.name;
    if (name == "Version" || name == "InstallLocation") continue;
    EXPECT_THROW(ReadRegistryValue(key, name), error::exception) << name;
  }
}

TEST(InstallerTest, VersionIsWrittenLastAndAnUpgradeKeepsTheOldEntryUntilDone) {
  ScopedTestEnv env;
  const std::string old_folder = env.root() + "/apps/old";
  const std::string key = GetProductUninstallKey();
  InstallReport report;
  Installer::Install(MakeDistribution(env, "old", "1.0"), "1.0", old_folder, true, nullptr,
                     &report);
  // No "Version" existed before the first install, so it is not an upgrade.
  EXPECT_FALSE(report.upgrade);
  EXPECT_TRUE(report.entry_written);
  EXPECT_TRUE(report.link_created);
  EXPECT_TRUE(report.completed);

  size_t crumbs = BreadcrumbCount();
  // An upgrade into another folder that fails: the entry still names the old
  // installation.
  const std::string new_folder = env.root() + "/apps/new";
  // An upgrade from a missing archive: Unpack throws before WriteEntry, so the old entry stays
  // intact.
  EXPECT_THROW(
      Installer::Install(env.root() + "/missing.7z", "2.0", new_folder, true, nullptr, &report),
      error::exception);
  // upgrade is true because "Version" 1.0 was already present; entry_written is false because the
  // throw came before it.
  EXPECT_TRUE(report.upgrade);
  EXPECT_FALSE(report.entry_written);
  EXPECT_FALSE(report.completed);
  EXPECT_EQ(ReadRegistryString(key, "Version"), "1.0");
  EXPECT_EQ(ReadRegistryString(key, "InstallLocation"), old_folder);
  // No "Add to" breadcrumb appears, because WriteEntry never ran.
  EXPECT_FALSE(Contains(BreadcrumbsSince(crumbs), "[Installer] Add to " + key));

  Installer::Install(MakeDistribution(env, "new", "2.0"), "2.0", new_folder, true, nullptr,
                     &report);
  EXPECT_TRUE(report.completed);
  EXPECT_FALSE(report.link_created);  // it was there before
  EXPECT_EQ(ReadRegistryString(key, "Version"), "2.0");
  EXPECT_EQ(ReadRegistryString(key, "InstallLocation"), new_folder);
}

}  // namespace
}  // namespace lzelvo_setup
