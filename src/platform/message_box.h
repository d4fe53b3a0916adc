// The last-resort error box of the program.
#pragma once

#include <string>

namespace lzelvo_setup {

// Shows `text` in a modal error box captioned `caption` and returns when the
// user has closed it. The text is shown as it is (never used as a format).
// Windows: MessageBoxW without owner, OK button, error icon.
// POSIX: the toolkit's alert with `caption` as its title.
void ShowErrorBox(const std::string& caption, const std::string& text);

// Shows `text` (the program's switches, a result) where the user who started
// the program reads it, and returns when it has been read. Windows: MessageBoxW without owner, OK
// button, information icon (a GUI program has no console to print to). POSIX: `text` and a line
// break on standard output; `caption` is not used.
void ShowInformation(const std::string& caption, const std::string& text);

}  // namespace lzelvo_setup
