// Helpers shared by the install module's tests: a small launcher
// distribution packed by 7zz, and the breadcrumbs recorded since a point.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {
namespace install_test {

// Packs a distribution with the three files the installation relies on plus
// a data folder; `payload` goes into "data/payload.bin". Returns the archive.
inline std::string MakeDistribution(const test_support::ScopedTestEnv& env, const std::string& name,
                                    const std::string& version_text,
                                    const std::string& payload = "payload") {
  const std::string src = env.root() + "/dist_src_" + name;
  test_support::WriteFile(src + "/launcherzelvo.exe", "launcher " + version_text);
  test_support::WriteFile(src + "/launcherzelvo_agent.exe", "agent " + version_text);
  test_support::WriteFile(src + "/uninstall.exe", "uninstaller " + version_text);
  test_support::WriteFile(src + "/data/payload.bin", payload);
  test_support::WriteFile(src + "/data/version.txt", version_text);
  const std::string archive = env.root() + "/" + name + ".7z";
  const std::string command =
      "cd '" + src + "' && 7zz a -bd -bso0 -bsp0 -m0=LZMA2 '" + archive + "' . >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return archive;
}

// The messages of the breadcrumbs recorded after the first `skip` ones.
inline std::vector<std::string> BreadcrumbsSince(size_t skip) {
  std::vector<std::string> out;
  size_t i = 0;
  for (const auto& crumb : sentry().breadcrumbs_snapshot()) {
    if (i++ >= skip) out.push_back("[" + crumb.category + "] " + crumb.message);
  }
  return out;
}

inline size_t BreadcrumbCount() { return sentry().breadcrumbs_snapshot().size(); }

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace install_test
}  // namespace lzelvo_setup
