// The last-resort error box of the program.
#pragma once

#include <string>

namespace lzelvo_setup {

// Shows `text` in a modal error box captioned `caption` and returns when the
// user has closed it. The text is shown as it is (never used as a format).
// Windows: MessageBoxW without owner, OK button, error icon.
// POSIX: the toolkit's alert with `caption` as its title.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace lzelvo_setup
