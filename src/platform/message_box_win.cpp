#include "platform/message_box.h"

#include <windows.h>

#include "platform/folders.h"

namespace lzelvo_setup {

void ShowErrorBox(const std::string& caption, const std::string& text) {
  std::wstring wide_text;
  std::wstring wide_caption;
  try {
    wide_text = Utf8ToWide(text);
    wide_caption = Utf8ToWide(caption);
  } catch (...) {
    // Malformed text still gets a box, with what can be shown.
  }
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace lzelvo_setup
