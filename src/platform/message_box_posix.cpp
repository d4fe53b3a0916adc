/*
 * POSIX message output: errors appear in an FLTK alert titled with the caption, and information
 * goes to standard output.
 */
#include "platform/message_box.h"

#include <FL/fl_ask.H>

#include <cstdio>

#include "platform/dialog_theme.h"

namespace lzelvo_setup {

void ShowErrorBox(const std::string& caption, const std::string& text) {
  gui::DialogTheme theme;
  fl_message_title(caption.c_str());
  fl_alert("%s", text.c_str());
}

void ShowInformation(const std::string& /*caption*/, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputs("\n", stdout);
  // Flushed so the text appears even if the program ends right after.
  std::fflush(stdout);
}

}  // namespace lzelvo_setup
