// The removal as a sequence: what it plans to take away, read from a product
// entry in a fresh registry store, and what its observer learns of the
// removal and its outcome.
#include "flows/uninstall_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/registry.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedTestEnv;
using test_support::WriteFile;

// Keeps every reported percentage in order, so tests can check the whole sequence and its last
// value.
class RecordingObserver : public UninstallObserver {
 public:
  void OnProgress(float percent) override { progress.push_back(percent); }
  std::vector<float> progress;
};

TEST(PlanRemoval, SumsTheFilesOfTheInstalledFolderWithoutFollowingLinks) {
  ScopedTestEnv env;
  const std::string folder = env.root() + "/apps/Launcher";
  WriteFile(folder + "/launcher.exe", std::string(1000, 'x'));
  WriteFile(folder + "/data/a.pak", std::string(234, 'y'));
  WriteFile(env.root() + "/elsewhere/big.bin", std::string(50000, 'z'));
  // The link leads to a 50000-byte file outside the folder, so the expected total holds only if
  // the walk does not follow it.
  fs::create_directory_symlink(env.root() + "/elsewhere", folder + "/data/link_out");
  CreateProductUninstallKey();
  WriteRegistryString(GetProductUninstallKey(), "InstallLocation", folder);

  const RemovalPlan plan = PlanRemoval(UninstallServices::Defaults());
  EXPECT_EQ(plan.location, folder);
  // 1000 from launcher.exe plus 234 from data/a.pak; following the link would give 51234.
  EXPECT_EQ(plan.bytes, 1234u);
  EXPECT_EQ(plan.nothing_reason, "");
}

TEST(PlanRemoval, NothingInstalledIsAnEmptyPlanWithTheRegistrysReason) {
  ScopedTestEnv env;
  // The fresh store has no product entry, so reading it throws and the plan carries the registry
  // call's text as its reason.
  const RemovalPlan plan = PlanRemoval(UninstallServices::Defaults());
  EXPECT_EQ(plan.location, "");
  EXPECT_EQ(plan.bytes, 0u);
  EXPECT_EQ(plan.nothing_reason.rfind("RegOpenKeyEx: ", 0), 0u) << plan.nothing_reason;
}

TEST(PlanRemoval, EntryNamingAMissingFolderPlansItWithNoBytes) {
  ScopedTestEnv env;
  UninstallServices services;
  // Only read_location is set; PlanRemoval never calls remove, so that service may stay empty.
  services.read_location = [&env] { return env.root() + "/gone"; };
  const RemovalPlan plan = PlanRemoval(services);
  EXPECT_EQ(plan.location, env.root() + "/gone");
  // A folder that does not exist still becomes the location; the walk finds no files and adds
  // nothing.
  EXPECT_EQ(plan.bytes, 0u);
}

TEST(RunUninstallSequence, InstalledLauncherIsRemovedWithRisingProgressToTheEnd) {
  ScopedTestEnv env;
  const std::string folder = env.root() + "/apps/Launcher";
  WriteFile(folder + "/launcher.exe", "program");
  WriteFile(folder + "/data/a.pak", "data");
  CreateProductUninstallKey();
  WriteRegistryString(GetProductUninstallKey(), "InstallLocation", folder);

  RecordingObserver observer;
  const UninstallResult result = RunUninstallSequence(UninstallServices::Defaults(), observer);
  EXPECT_EQ(result.outcome, UninstallOutcome::kRemoved) << result.detail;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(RegistryKeyExists(GetProductUninstallKey()));
  ASSERT_FALSE(observer.progress.empty());
  EXPECT_EQ(observer.progress.back(), 100.0f);
  // Each report must be no lower than the one before it.
  for (size_t i = 1; i < observer.progress.size(); ++i) {
    EXPECT_LE(observer.progress[i - 1], observer.progress[i]) << "at report " << i;
  }
}

TEST(RunUninstallSequence, FailureComesBackWithItsCodeAndMessagesAfterTheProgressBeforeIt) {
  UninstallServices services;
  // A removal that reports 25 and then stops on a busy file with kRemoveFile.
  services.remove = [](const PercentCallback& progress) {
    progress(25.0f);
    throw error::exception(error::kRemoveFile, "/apps/Launcher/locked.dll: busy");
  };
  RecordingObserver observer;
  const UninstallResult result = RunUninstallSequence(services, observer);
  EXPECT_EQ(result.outcome, UninstallOutcome::kFailed);
  EXPECT_EQ(result.error_code, error::kRemoveFile);
  EXPECT_EQ(result.detail, "/apps/Launcher/locked.dll: busy");
  // The user message is compared with the one the same exception builds, so the test does not
  // depend on its wording.
  EXPECT_EQ(result.user_message,
            error::exception(error::kRemoveFile, "/apps/Launcher/locked.dll: busy").UserMessage());
  // Progress reported before the failure still reaches the observer, and nothing more follows it.
  EXPECT_EQ(observer.progress, std::vector<float>{25.0f});
}

TEST(RunUninstallSequence, MissingEntryFailsAndRemovesNothing) {
  ScopedTestEnv env;
  RecordingObserver observer;
  const UninstallResult result = RunUninstallSequence(UninstallServices::Defaults(), observer);
  EXPECT_EQ(result.outcome, UninstallOutcome::kFailed);
  // Without an entry, the default remove throws kRegistry before it reports any progress.
  EXPECT_EQ(result.error_code, error::kRegistry);
  EXPECT_TRUE(observer.progress.empty());
}

}  // namespace
}  // namespace lzelvo_setup
