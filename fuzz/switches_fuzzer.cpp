// The setup's command line, which whoever starts it writes: any words parse
// without fault, an accepted line keeps the rules the switches promise, and
// the words that start the program again (the uninstaller's temporary copy)
// read back as the same switches.
//
// Input: the first byte chooses the program (odd: the uninstaller), the rest
// is the words after the program's name, one per line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/switches.h"
#include "fuzz_support.h"

namespace ls = lzelvo_setup;

namespace {

const char kWorkingDir[] = "/home/player/Downloads";

bool Absolute(const std::string& path) { return path.empty() || path[0] == '/'; }

bool SameSwitches(const ls::Switches& a, const ls::Switches& b) {
  return a.silent == b.silent && a.passive == b.passive && a.help == b.help &&
         a.no_link == b.no_link && a.no_run == b.no_run && a.launcher_dir == b.launcher_dir &&
         a.games_dir == b.games_dir && a.log_file == b.log_file && a.layout_dir == b.layout_dir &&
         a.source_dir == b.source_dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv, /*quiet=*/false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool uninstaller = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> words = {uninstaller ? "uninstall.exe" : "setup.exe"};
  std::string::size_type from = 0;
  while (from <= rest.size()) {
    const std::string::size_type end = std::min(rest.find('\n', from), rest.size());
    words.push_back(rest.substr(from, end - from));
    from = end + 1;
  }

  const ls::SwitchParse parsed = ls::ParseSwitches(words, uninstaller, kWorkingDir);
  const ls::Switches& s = parsed.switches;
  FUZZ_CHECK(!s.toolkit_arguments.empty() && s.toolkit_arguments[0] == words[0]);
  for (const std::string& word : s.toolkit_arguments) {
    // Every word not ours goes to the toolkit as it stood: none was made up.
    bool found = false;
    for (const std::string& w : words) found = found || w == word;
    FUZZ_CHECK(found);
  }
  if (!parsed.error.empty() || s.help) return 0;

  FUZZ_CHECK(!(s.silent && s.passive));
  for (const std::string* path :
       {&s.launcher_dir, &s.games_dir, &s.log_file, &s.layout_dir, &s.source_dir}) {
    FUZZ_CHECK(Absolute(*path));
  }
  if (uninstaller) {
    FUZZ_CHECK(s.launcher_dir.empty() && s.games_dir.empty() && s.layout_dir.empty() &&
               s.source_dir.empty() && !s.no_link && !s.no_run);
  }
  if (!s.layout_dir.empty()) {
    FUZZ_CHECK(s.source_dir.empty() && s.launcher_dir.empty() && s.games_dir.empty() &&
               !s.no_link && !s.no_run);
  }

  // The same switches, started again.
  std::vector<std::string> again = {words[0]};
  for (std::string& word : ls::SwitchWords(s)) again.push_back(std::move(word));
  const ls::SwitchParse reparsed = ls::ParseSwitches(again, uninstaller, "/elsewhere");
  FUZZ_CHECK(reparsed.error.empty());
  FUZZ_CHECK(SameSwitches(s, reparsed.switches));
  FUZZ_CHECK(reparsed.switches.toolkit_arguments.size() == 1);
  return 0;
}
