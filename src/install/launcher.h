// What the setup fixes about the installed launcher: its settings file and
// the command that asks its agent to show (and install) the build's game.
// The launcher's files themselves (kLauncherExe, kLauncherAgentExe,
// kUninstallerExe) come out of the distribution archive.
#pragma once

#include <string>

namespace lzelvo_setup {

// The settings file in GetLauncherDataDir.
inline constexpr const char kLauncherSettingsFile[] = "settings.json";
// Its exact content, written without a line break.
inline constexpr const char kLauncherSettings[] =
    "{\"client_gui\":\"true\", \"autostart\":\"1\", \"autostart_minimized\":\"0\"}";

// Writes kLauncherSettings to GetLauncherDataDir + kLauncherSettingsFile,
// replacing any old content. The folder is not created: when the file cannot
// be opened nothing is written and false comes back; the installation goes on
// regardless. Never throws.
bool WriteLauncherSettings();

// The command line that starts the agent of the installation in `folder`
// with the show command:
//   "<folder>\launcherzelvo_agent.exe" send "show=<kLauncherGameId>;
//   install_path=<games_folder>;create_link=<0|1>;auto_play=<0|1>
//   [;user_token=<token>]"
// (one line). The agent's path is quoted whenever it holds a blank, so a
// blank in the folder cannot change which program runs, and the send
// argument is always one quoted argument: a double quote inside a value is
// escaped (\") so it cannot end the argument early. Values are otherwise
// passed as they are. Start it with StartProcess(folder, command).
std::string LauncherShowCommand(const std::string& folder, const std::string& games_folder,
                                bool create_link, bool auto_play, const std::string& user_token);

}  // namespace lzelvo_setup
