#include "platform/process.h"

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {"prog   ", {"prog"}},
      {" prog", {"", "prog"}},
      {"\"C:\\Program Files\\x.exe\" --flag", {"C:\\Program Files\\x.exe", "--flag"}},
      // The program takes no backslash escapes; a quote only ends it.
      {"\"a\\\"b c", {"a\\", "b", "c"}},
      {"\"unterminated program", {"unterminated program"}},
      // Backslashes are literal unless they stand before a quote.
      {"prog a\\\\b d\"e f\"g h", {"prog", "a\\\\b", "de fg", "h"}},
      // 2n+1 backslashes before a quote: n backslashes and a literal quote.
      {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
      // 2n backslashes before a quote: n backslashes, the quote delimits.
      {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
      {"prog \"C:\\dir\\\\\" next", {"prog", "C:\\dir\\", "next"}},
      // "" inside a quoted part: a literal quote, and the quoted part ends.
      {"prog a\"b\"\" c d", {"prog", "ab\"", "c", "d"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \"unterminated arg", {"prog", "unterminated arg"}},
      {"prog\ta\t\tb", {"prog", "a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(QuoteCommandLineArgument, SurvivesSplittingUnchanged) {
  const Args args = {"plain",
                     "with blank",
                     "",
                     "quote\"inside",
                     "trail\\",
                     "trail blank\\",
                     "a\\\\\"mix",
                     "tab\there",
                     "C:\\Program Files (x86)\\Zelvo\\launcherzelvo_agent.exe",
                     "\\\\server\\share\\"};
  for (Quoting quoting : {Quoting::kWhenNeeded, Quoting::kAlways}) {
    std::string line = "prog";
    for (const auto& a : args) line += " " + QuoteCommandLineArgument(a, quoting);
    Args expected = {"prog"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(SplitCommandLine(line), expected) << line;
  }

  // kAlways quotes what needs no quotes, too.
  EXPECT_EQ(QuoteCommandLineArgument("C:\\Zelvo\\uninstall.exe", Quoting::kAlways),
            "\"C:\\Zelvo\\uninstall.exe\"");
  EXPECT_EQ(QuoteCommandLineArgument("show=1;auto_play=0", Quoting::kAlways),
            "\"show=1;auto_play=0\"");

  EXPECT_EQ(QuoteCommandLineArgument("plain"), "plain");
  EXPECT_EQ(QuoteCommandLineArgument("C:\\Program Files\\x.exe"), "\"C:\\Program Files\\x.exe\"");
  // The program itself, quoted, comes back whole as the first argument.
  const std::string program = "C:\\Program Files\\Zelvo\\launcherzelvo_agent.exe";
  EXPECT_EQ(SplitCommandLine(QuoteCommandLineArgument(program) + " send")[0], program);
}

}  // namespace
}  // namespace lzelvo_setup
