#include "platform/message_box.h"

#include <FL/fl_ask.H>

namespace lzelvo_setup {

void ShowErrorBox(const std::string& caption, const std::string& text) {
  fl_message_title(caption.c_str());
  fl_alert("%s", text.c_str());
}

}  // namespace lzelvo_setup
