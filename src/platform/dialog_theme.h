// The look of the toolkit's message dialogs.
#pragma once

#include <FL/Fl.H>
#include <FL/fl_ask.H>

namespace lzelvo_setup {
namespace gui {

// The toolkit's message dialogs in the window's palette while one is open:
// dark background and buttons, light Roboto text. The toolkit's own colours
// come back afterwards, so nothing else of the window changes.
class DialogTheme {
 public:
  DialogTheme() {
    Fl::get_color(FL_BACKGROUND_COLOR, background_[0], background_[1], background_[2]);
    Fl::get_color(FL_FOREGROUND_COLOR, foreground_[0], foreground_[1], foreground_[2]);
    Fl::background(0x32, 0x32, 0x48);  // the window's field background
    Fl::foreground(0xD8, 0xD8, 0xD8);  // the window's light text
    fl_message_font(0, 14);            // slot 0: "Roboto"
  }
  ~DialogTheme() {
    Fl::background(background_[0], background_[1], background_[2]);
    Fl::foreground(foreground_[0], foreground_[1], foreground_[2]);
  }
  DialogTheme(const DialogTheme&) = delete;
  DialogTheme& operator=(const DialogTheme&) = delete;

 private:
  unsigned char background_[3] = {};
  unsigned char foreground_[3] = {};
};

}  // namespace gui
}  // namespace lzelvo_setup
