// The demo distribution end to end: the builder lays out the services' root
// with a descriptor that matches its archive, the installer unpacks that
// archive, and the installed agent started with the show command sees the
// arguments and working folder the setup meant, blanks in folders included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "install/installer.h"
#include "install/launcher.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace lzelvo_setup {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::ScopedTestEnv;

// Polls every 10 ms for at most 500 rounds, about five seconds, then reads the path whether or not
// it appeared, so a late or absent record shows up as a failed comparison rather than a hang.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

TEST(DemoDistTest, BuiltDistributionInstallsAndItsAgentReceivesTheShowCommand) {
  ScopedTestEnv env;
  const std::string out = env.root() + "/root";
  // Each path is wrapped in single quotes so a path containing blanks reaches bash as one word;
  // the builder's output is discarded and only its exit status is checked.
  const std::string command = std::string("bash '") + LZ_DEMO_DIST_SCRIPT + "' --stubs '" +
                              LZ_DEMO_STUBS + "' --out '" + out +
                              "' --version 9.8.7 --base-url https://127.0.0.1:1234/ 2>/dev/null "
                              ">/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const auto descriptor = nlohmann::json::parse(ReadFile(out + "/game-center_en/setup_desc.json"));
  // The descriptor's url is the base URL plus the archive's path relative to the output root, so
  // the two must agree.
  EXPECT_EQ(descriptor["url"], "https://127.0.0.1:1234/archives/launcherzelvo_9.8.7.7z");
  EXPECT_EQ(descriptor["version"], "9.8.7");
  const std::string archive = out + "/archives/launcherzelvo_9.8.7.7z";
  EXPECT_EQ(descriptor["size"].get<uint64_t>(), fs::file_size(archive));
  // Only the digest's length is checked: 64 hexadecimal characters, the size of a SHA-256 digest.
  EXPECT_EQ(descriptor["sha256"].get<std::string>().size(), 64u);
  const auto meta = nlohmann::json::parse(ReadFile(out + "/launcher_test/meta/Amber_VALE_EN.json"));
  EXPECT_TRUE(meta["size_install"].is_number());
  EXPECT_FALSE(ReadFile(out + "/launcher/production").empty());

  // The blanks in this folder and in the games folder exercise the quoting of the show command.
  const std::string folder = env.root() + "/Program Files/Zelvo Vizo Zezori EN";
  Installer::Install(archive, "9.8.7", folder, false, nullptr);
  for (const char* name : {"launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  }

  // The stub agent writes its record here, named after its executable.
  env.Set("LZ_DEMO_RECORD_DIR", env.root());
  const std::string games = env.root() + "/My Games/Amber_VALE_EN";
  StartProcess(folder, LauncherShowCommand(folder, games, true, false, "tok"));
  const std::string record = WaitForFile(env.root() + "/launcherzelvo_agent.exe.record");
  // The working folder must be the install folder, and the whole show command must arrive as one
  // argument even with blanks; the two flags passed as true and false appear as create_link=1 and
  // auto_play=0.
  EXPECT_EQ(record,
            "cwd=" + folder + "\nargc=3\narg0=" + folder +
                "/launcherzelvo_agent.exe\narg1=send\narg2=show=8619CA4D34D52;install_path=" +
                games + ";create_link=1;auto_play=0;user_token=tok\n");
}

}  // namespace
}  // namespace lzelvo_setup
