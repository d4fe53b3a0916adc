// The setup's command-line switches, for installs that nobody attends
// (deployment suites, package managers, scripts). Windows style: a word that
// starts with "/", its name in any letter case. Read before the window is
// built; the words that are not ours go to the toolkit unchanged.
//
//   /S                 silent: no window, no message box at all
//   /PASSIVE           the progress page only, no question; closes itself
//   /D=<folder>        the launcher folder
//   /GAMEDIR=<folder>  the games folder
//   /NOLINK            no desktop link (neither the launcher's nor the game's)
//   /NORUN             install and write the settings, do not start the agent
//   /LOG=<file>        a copy of the run's log lines, appended to <file>
//   /LAYOUT=<folder>   write an offline package into <folder> and end
//   /SOURCE=<folder>   install from an offline package, without the network
//   /? or /HELP        the switches and the exit codes
//
// A value runs to the end of the command line or to the next word that starts
// with "/": the words between are joined with one blank, so an unquoted
// folder with blanks ("/D=C:\My Games\Zelvo") arrives whole. A word of the
// toolkit after a value therefore belongs to the value; toolkit options come
// first.
#pragma once

#include <string>
#include <vector>

namespace lzelvo_setup {

struct Switches {
  bool silent = false;
  bool passive = false;
  bool help = false;
  bool no_link = false;
  bool no_run = false;
  // Absolute paths (a relative one is taken from the working folder), or "".
  std::string launcher_dir;
  std::string games_dir;
  std::string log_file;
  std::string layout_dir;
  std::string source_dir;
  // The program's name and every word that is not ours, in their order.
  std::vector<std::string> toolkit_arguments;

  // No question may be asked: /S or /PASSIVE.
  bool Unattended() const { return silent || passive; }
};

struct SwitchParse {
  Switches switches;
  // Why the command line is refused, in the build's language; "" when it is
  // not. `switches` then holds what was read up to the fault (/S included
  // whenever it was on the line, so a refused silent run still shows no box).
  std::string error;
};

// Reads `arguments` (argv, the program's name first, UTF-8). `uninstaller`:
// the removal takes only /S, /PASSIVE, /LOG= and /?; any other switch of ours
// is refused. `working_dir` completes relative paths. Refused: a word starting
// with "/" that is no switch of ours, a value switch without a value or given
// twice, a path that cannot be made absolute, /S with /PASSIVE, /LAYOUT= with
// /SOURCE=, /D=, /GAMEDIR=, /NOLINK or /NORUN. /? wins over everything else
// on the line, a refused switch included. Never throws.
SwitchParse ParseSwitches(const std::vector<std::string>& arguments, bool uninstaller,
                          const std::string& working_dir);

// The words that start the program again with the same switches (the
// uninstaller's temporary copy): each switch that is set, one word each,
// values included. The toolkit's words are not in it.
std::vector<std::string> SwitchWords(const Switches& switches);

}  // namespace lzelvo_setup
