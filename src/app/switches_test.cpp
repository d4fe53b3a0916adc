// The command line as a deployment tool writes it: which switches are read,
// which words stay the toolkit's, and which lines are refused.
#include "app/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folders.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

// A folder as this system writes an absolute one.
std::string Abs(const std::string& name) {
  // The root is chosen by this system's separator so that the parser treats paths built on it as
  // absolute.
  return JoinPath(kPathSeparator == '/' ? "/srv" : "C:\\srv", name);
}

// The working folder that the relative cases complete against: "setup.log" is expected back as
// Abs("setup.log").
const std::string kWorkingDir = Abs("");

// The defaults describe a line with no switches at all.
struct Expected {
  bool silent = false;
  bool passive = false;
  bool help = false;
  bool no_link = false;
  bool no_run = false;
  std::string launcher_dir, games_dir, log_file, layout_dir, source_dir;
  // Every case's arguments start with "setup", which is always the toolkit's first word.
  std::vector<std::string> toolkit = {"setup"};
};

TEST(ParseSwitches, ReadsTheSwitchesInAnyLetterCase) {
  const std::string games = Abs("My Games");
  const std::string launcher = Abs("Zelvo Vizo");
  const struct {
    const char* what;
    std::vector<std::string> words;
    Expected expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"silent",
       {"/S"},
       [] {
         Expected e;
         e.silent = true;
         return e;
       }()},
      {"silent, lower case",
       {"/s"},
       [] {
         Expected e;
         e.silent = true;
         return e;
       }()},
      {"passive, mixed case, flags",
       {"/Passive", "/nolink", "/NoRun"},
       [] {
         Expected e;
         e.passive = true;
         e.no_link = e.no_run = true;
         return e;
       }()},
      {"help",
       {"/?"},
       [] {
         Expected e;
         e.help = true;
         return e;
       }()},
      {"help by name",
       {"/help"},
       [] {
         Expected e;
         e.help = true;
         return e;
       }()},
      {"help wins over a bad switch",
       {"/X", "/HELP"},
       [] {
         // /X alone would be refused, but the first pass finds /HELP and returns before /X is
         // read, so no error is set.
         Expected e;
         e.help = true;
         return e;
       }()},
      // NSIS style: the folder runs up to the next switch, blanks included.
      {"unquoted folders with blanks",
       {"/S", "/D=" + Abs("Zelvo"), "Vizo", "/GAMEDIR=" + Abs("My"), "Games"},
       [&] {
         // The word "/D=" + Abs("Zelvo") and the next word "Vizo" join with one blank into
         // Abs("Zelvo Vizo"); /GAMEDIR= then starts the next value the same way.
         Expected e;
         e.silent = true;
         e.launcher_dir = launcher;
         e.games_dir = games;
         return e;
       }()},
      {"a quoted folder arrives as one word",
       {"/d=" + Abs("Zelvo Vizo")},
       [&] {
         // The same folder given as one word needs no joining and gives the same path.
         Expected e;
         e.launcher_dir = launcher;
         return e;
       }()},
      {"Cyrillic letters",
       {"/GAMEDIR=" + Abs("Игры и всё")},
       [] {
         Expected e;
         e.games_dir = Abs("Игры и всё");
         return e;
       }()},
      {"relative paths from the working folder",
       {"/LOG=setup.log", "/layout=pkg"},
       [] {
         // Both values are relative and get kWorkingDir in front; /layout= is matched in lower
         // case too.
         Expected e;
         e.log_file = Abs("setup.log");
         e.layout_dir = Abs("pkg");
         return e;
       }()},
      {"source",
       {"/SOURCE=" + Abs("pkg"), "/S"},
       [] {
         // /S after the value ends it, so the value stays Abs("pkg") alone.
         Expected e;
         e.silent = true;
         e.source_dir = Abs("pkg");
         return e;
       }()},
      // Words that are not ours stay the toolkit's, in their order.
      {"toolkit options before the switches",
       {"-display", ":7", "/S"},
       [] {
         // Words without a leading "/" are the toolkit's. Placed after a value they would join it,
         // so here they come before the switch.
         Expected e;
         e.silent = true;
         e.toolkit = {"setup", "-display", ":7"};
         return e;
       }()},
      {"a flag may repeat",
       {"/S", "/s"},
       [] {
         // A repeated flag just sets it again, unlike a value switch given twice.
         Expected e;
         e.silent = true;
         return e;
       }()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"setup"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    // Install mode, so every switch of the table is allowed.
    const SwitchParse parse = ParseSwitches(arguments, false, kWorkingDir);
    const Switches& s = parse.switches;
    const Expected& e = c.expected;
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(s.silent, e.silent);
    EXPECT_EQ(s.passive, e.passive);
    EXPECT_EQ(s.help, e.help);
    EXPECT_EQ(s.no_link, e.no_link);
    EXPECT_EQ(s.no_run, e.no_run);
    EXPECT_EQ(s.launcher_dir, e.launcher_dir);
    EXPECT_EQ(s.games_dir, e.games_dir);
    EXPECT_EQ(s.log_file, e.log_file);
    EXPECT_EQ(s.layout_dir, e.layout_dir);
    EXPECT_EQ(s.source_dir, e.source_dir);
    EXPECT_EQ(s.toolkit_arguments, e.toolkit);
  }
}

// Each case gives the first refusal the parser reaches, naming the switch as typed, so "/gamedir="
// keeps its lower case.
TEST(ParseSwitches, RefusesWhatItCannotRead) {
  const struct {
    std::vector<std::string> words;
    bool uninstaller;
    std::string error;
  } cases[] = {
      {{"/X"}, false, "Unknown switch /X"},
      {{"/SILENT"}, false, "Unknown switch /SILENT"},
      {{"/S=1"}, false, "Unknown switch /S=1"},
      {{"/"}, false, "Unknown switch /"},
      {{"/D"}, false, "The switch /D needs a value"},
      {{"/D="}, false, "The switch /D= needs a value"},
      {{"/gamedir=", "/S"}, false, "The switch /gamedir= needs a value"},
      {{"/D=" + Abs("a"), "/D=" + Abs("b")}, false, "The switch /D= is given twice"},
      {{"/S", "/PASSIVE"}, false, "The switches /S and /PASSIVE cannot be used together"},
      {{"/LAYOUT=" + Abs("p"), "/SOURCE=" + Abs("q")},
       false,
       "The switches /LAYOUT= and /SOURCE= cannot be used together"},
      {{"/LAYOUT=" + Abs("p"), "/NORUN"},
       false,
       "The switches /LAYOUT= and /NORUN cannot be used together"},
      // The removal takes only /S, /PASSIVE, /LOG= and /?.
      {{"/S", "/D=" + Abs("a")}, true, "The switch /D= does not apply to the removal"},
      {{"/NORUN"}, true, "The switch /NORUN does not apply to the removal"},
  };
  // The expected messages are the English texts, so other editions skip the comparison.
  if (TextTable::CurrentLanguage() != English) GTEST_SKIP() << "texts of the English edition";
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"setup"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    const SwitchParse parse = ParseSwitches(arguments, c.uninstaller, kWorkingDir);
    // The case's first word identifies a failing case.
    EXPECT_EQ(parse.error, c.error) << c.words[0];
  }
}

// /BOGUS stops the main reading before /S, yet the first pass has already set silent.
TEST(ParseSwitches, ARefusedSilentLineStaysSilent) {
  const SwitchParse parse = ParseSwitches({"setup", "/BOGUS", "/S"}, false, kWorkingDir);
  EXPECT_NE(parse.error, "");
  // main's RefuseCommandLine checks this through Unattended and then shows no box.
  EXPECT_TRUE(parse.switches.silent);
}

// The uninstaller accepts /S and /LOG=, and the lower-case /s is read all the same.
TEST(ParseSwitches, TheUninstallersSwitchesAreReadAndPassedOn) {
  const SwitchParse parse =
      ParseSwitches({"uninstall.exe", "/s", "/LOG=" + Abs("x y.log")}, true, kWorkingDir);
  ASSERT_EQ(parse.error, "");
  // SwitchWords writes "/S" in upper case and the log path, blank included, as one word.
  EXPECT_EQ(SwitchWords(parse.switches),
            (std::vector<std::string>{"/S", "/LOG=" + Abs("x y.log")}));
  // The words read back as the same switches.
  std::vector<std::string> again = {"uninstall.exe"};
  for (const std::string& word : SwitchWords(parse.switches)) again.push_back(word);
  // Read back, the one-word value keeps its blank. Since the path is already absolute, the log
  // file comes back equal.
  const SwitchParse reread = ParseSwitches(again, true, kWorkingDir);
  EXPECT_EQ(reread.error, "");
  EXPECT_EQ(reread.switches.log_file, parse.switches.log_file);
  EXPECT_TRUE(reread.switches.silent);
}

}  // namespace
}  // namespace lzelvo_setup
