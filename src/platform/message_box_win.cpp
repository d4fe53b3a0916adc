/*
 * Shows a modal box with an OK button and an error or information icon. Both public calls go
 * through one helper that converts the UTF-8 caption and text to wide strings for the wide Windows
 * API.
 */
#include "platform/message_box.h"

#include <windows.h>

#include "platform/folders.h"

namespace lzelvo_setup {

namespace {

void ShowBox(const std::string& caption, const std::string& text, UINT icon) {
  std::wstring wide_text;
  std::wstring wide_caption;
  // Text is converted before caption. If the text throws, both stay empty. If only the caption
  // throws, the text is kept and the caption is empty.
  try {
    wide_text = Utf8ToWide(text);
    wide_caption = Utf8ToWide(caption);
  } catch (...) {
    // Malformed text still gets a box, with what can be shown.
  }
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | icon);
}

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
  ShowBox(caption, text, MB_ICONERROR);
}

void ShowInformation(const std::string& caption, const std::string& text) {
  ShowBox(caption, text, MB_ICONINFORMATION);
}

}  // namespace lzelvo_setup
