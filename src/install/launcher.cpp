/*
 * Writes the launcher's fixed settings file and builds the command line that has the installed
 * agent send a show request for the build's game, with the games folder, link and auto-play flags
 * and an optional user token.
 */
#include "install/launcher.h"

#include <fstream>

#include "base/build_constants.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace lzelvo_setup {

bool WriteLauncherSettings() {
  const std::string path = JoinPath(GetLauncherDataDir(), kLauncherSettingsFile);
  std::ofstream file(FileSystemPath(path),
                     std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (!file) return false;
  file << kLauncherSettings;
  file.close();
  // Checking after close also catches a write or flush failure that opening the stream did not
  // reveal.
  return !file.fail();
}

std::string LauncherShowCommand(const std::string& folder, const std::string& games_folder,
                                bool create_link, bool auto_play, const std::string& user_token) {
  std::string items = std::string("show=") + kLauncherGameId + ";install_path=" + games_folder +
                      ";create_link=" + (create_link ? "1" : "0") +
                      ";auto_play=" + (auto_play ? "1" : "0");
  // An empty token adds no user_token field at all.
  if (!user_token.empty()) items += ";user_token=" + user_token;
  return QuoteCommandLineArgument(JoinPath(folder, kLauncherAgentExe)) + " send " +
         QuoteCommandLineArgument(items, Quoting::kAlways);
}

}  // namespace lzelvo_setup
