#include "platform/message_box.h"

#include <FL/fl_ask.H>

#include "platform/dialog_theme.h"

namespace lzelvo_setup {

void ShowErrorBox(const std::string& caption, const std::string& text) {
  gui::DialogTheme theme;
  fl_message_title(caption.c_str());
  fl_alert("%s", text.c_str());
}

}  // namespace lzelvo_setup
