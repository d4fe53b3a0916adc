/*
 * Turns command-line words into Switches and back. ParseSwitches first scans every word for /S and
 * /?, then reads the words in order. Each word starting with "/" is looked up in kSwitchTable
 * through Find, and its value is stored in the field that value_of picks by Switch; all other
 * words go to toolkit_arguments. Reading stops at the first refusal, and the conflict checks run
 * only on a line read to its end. SwitchWords writes the set switches as words that ParseSwitches
 * reads back to the same values.
 */
#include "app/switches.h"

#include <filesystem>
#include <stdexcept>

#include "platform/folders.h"
#include "platform/system.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

// The order matters: ParseSwitches indexes value_of by a Switch's number, so kDir (5) through
// kSource (9) must stay aligned with that array's five path fields.
enum class Switch {
  kSilent,
  kPassive,
  kHelp,
  kNoLink,
  kNoRun,
  kDir,
  kGameDir,
  kLog,
  kLayout,
  kSource
};

struct SwitchEntry {
  const char* name;  // upper case, without "/" and "="
  Switch which;
  // A value switch matches in Find only when written with "=", and a flag only without it, so
  // "/S=1" and "/D" both miss their entries.
  bool takes_value;
  bool for_uninstaller;
};

constexpr SwitchEntry kSwitchTable[] = {
    {"S", Switch::kSilent, false, true},       {"PASSIVE", Switch::kPassive, false, true},
    {"?", Switch::kHelp, false, true},         {"HELP", Switch::kHelp, false, true},
    {"NOLINK", Switch::kNoLink, false, false}, {"NORUN", Switch::kNoRun, false, false},
    {"D", Switch::kDir, true, false},          {"GAMEDIR", Switch::kGameDir, true, false},
    {"LOG", Switch::kLog, true, true},         {"LAYOUT", Switch::kLayout, true, false},
    {"SOURCE", Switch::kSource, true, false},
};

bool IsSwitchWord(const std::string& word) { return !word.empty() && word[0] == '/'; }

// The table entry of `word` ("/name" or "/name=value"), or null.
const SwitchEntry* Find(const std::string& word) {
  // The name is what lies between "/" and the first "=": "/gamedir=x" gives "GAMEDIR", and "/"
  // gives the empty name, which matches nothing.
  const std::size_t equals = word.find('=');
  std::string name = word.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
  ToUpperInPlace(name);
  for (const SwitchEntry& entry : kSwitchTable) {
    if (name == entry.name && entry.takes_value == (equals != std::string::npos)) return &entry;
  }
  return nullptr;
}

// A switch without "=value" whose name takes a value ("/D"): named for the
// error, so the user learns it needs one.
bool IsValueNameWithoutValue(const std::string& word) {
  std::string name = word.substr(1);
  ToUpperInPlace(name);
  for (const SwitchEntry& entry : kSwitchTable) {
    if (entry.takes_value && name == entry.name) return true;
  }
  return false;
}

// Writes *out only on success, so a refused value leaves its field empty. A relative value is
// joined to working_dir, "pkg" with "/srv" giving "/srv/pkg"; an empty working_dir leaves it
// relative, and it is refused.
bool MakeAbsolute(const std::string& value, const std::string& working_dir, std::string* out) {
  try {
    std::filesystem::path path = FileSystemPath(value);
    if (!path.is_absolute()) path = FileSystemPath(working_dir) / path;
    if (!path.is_absolute()) return false;
    *out = path.u8string();
    return true;
  } catch (const std::exception&) {
    return false;  // not UTF-8 where the system needs it
  }
}

std::string Fill(TextId id, std::initializer_list<std::string> values) {
  return FillTexts(TextTable::Get(id), values);
}

}  // namespace

SwitchParse ParseSwitches(const std::vector<std::string>& arguments, bool uninstaller,
                          const std::string& working_dir) {
  SwitchParse result;
  Switches& out = result.switches;
  // With no arguments toolkit_arguments stays empty; otherwise the program's name is its first
  // word.
  if (!arguments.empty()) out.toolkit_arguments.push_back(arguments[0]);
  // Whether the line asks for silence or help, wherever it stands: a line
  // refused before reaching it must still show no box, or show the help.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!IsSwitchWord(arguments[i])) continue;
    if (const SwitchEntry* entry = Find(arguments[i])) {
      if (entry->which == Switch::kSilent) out.silent = true;
      if (entry->which == Switch::kHelp) out.help = true;
    }
  }
  // Help returns before any other word is read: only the program's name goes to the toolkit, and
  // only silent may be set beside help.
  if (out.help) return result;

  auto refuse = [&result](const std::string& text) {
    if (result.error.empty()) result.error = text;
  };
  std::string* value_of[] = {nullptr,         nullptr,           nullptr,        nullptr,
                             nullptr,         &out.launcher_dir, &out.games_dir, &out.log_file,
                             &out.layout_dir, &out.source_dir};
  std::size_t i = 1;
  while (i < arguments.size() && result.error.empty()) {
    const std::string& word = arguments[i++];
    if (!IsSwitchWord(word)) {
      out.toolkit_arguments.push_back(word);
      continue;
    }
    const SwitchEntry* entry = Find(word);
    if (entry == nullptr) {
      refuse(Fill(IsValueNameWithoutValue(word) ? TextSwitchNoValue : TextSwitchUnknown, {word}));
      break;
    }
    // The word as typed up to and including its "=", so "/gamedir=x" gives "/gamedir=". Messages
    // keep the user's letter case, and the value begins right after it.
    const std::string written = entry->takes_value ? word.substr(0, word.find('=') + 1) : word;
    if (uninstaller && !entry->for_uninstaller) {
      refuse(Fill(TextSwitchNotForUninstall, {written}));
      break;
    }
    switch (entry->which) {
      case Switch::kSilent:
      case Switch::kHelp:
        continue;  // read above
      case Switch::kPassive:
        out.passive = true;
        continue;
      case Switch::kNoLink:
        out.no_link = true;
        continue;
      case Switch::kNoRun:
        out.no_run = true;
        continue;
      default:
        break;
    }
    // A value: the rest of this word and the words up to the next switch.
    std::string value = word.substr(written.size());
    while (i < arguments.size() && !IsSwitchWord(arguments[i])) value += " " + arguments[i++];
    std::string& target = *value_of[static_cast<int>(entry->which)];
    // Empty or only blanks, as for "/D=" followed directly by another switch or by the line's end.
    if (value.find_first_not_of(' ') == std::string::npos) {
      refuse(Fill(TextSwitchNoValue, {written}));
    } else if (!target.empty()) {
      refuse(Fill(TextSwitchTwice, {written}));
    } else if (!MakeAbsolute(value, working_dir, &target)) {
      refuse(Fill(TextSwitchBadPath, {written}));
    }
  }
  if (!result.error.empty()) return result;

  if (out.silent && out.passive) refuse(Fill(TextSwitchConflict, {"/S", "/PASSIVE"}));
  if (!out.layout_dir.empty()) {
    // refuse keeps the first call only, so this order, after /S with /PASSIVE, decides which pair
    // is named: /LAYOUT= with both /SOURCE= and /NORUN reports /SOURCE=.
    const std::pair<bool, const char*> others[] = {{!out.source_dir.empty(), "/SOURCE="},
                                                   {!out.launcher_dir.empty(), "/D="},
                                                   {!out.games_dir.empty(), "/GAMEDIR="},
                                                   {out.no_link, "/NOLINK"},
                                                   {out.no_run, "/NORUN"}};
    for (const auto& [set, name] : others) {
      if (set) refuse(Fill(TextSwitchConflict, {"/LAYOUT=", name}));
    }
  }
  return result;
}

std::vector<std::string> SwitchWords(const Switches& switches) {
  std::vector<std::string> words;
  // Names go out in upper case whatever case was read; help is never written.
  if (switches.silent) words.push_back("/S");
  if (switches.passive) words.push_back("/PASSIVE");
  if (switches.no_link) words.push_back("/NOLINK");
  if (switches.no_run) words.push_back("/NORUN");
  const std::pair<const char*, const std::string*> values[] = {{"/D=", &switches.launcher_dir},
                                                               {"/GAMEDIR=", &switches.games_dir},
                                                               {"/LOG=", &switches.log_file},
                                                               {"/LAYOUT=", &switches.layout_dir},
                                                               {"/SOURCE=", &switches.source_dir}};
  for (const auto& [name, value] : values) {
    // Each value is one word, name and absolute path together, so blanks inside it survive a
    // reread and the new run's working folder does not matter.
    if (!value->empty()) words.push_back(name + *value);
  }
  return words;
}

}  // namespace lzelvo_setup
