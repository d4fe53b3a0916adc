// The look of the toolkit's message dialogs.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

namespace lzelvo_setup {
namespace gui {

// The toolkit's message dialogs in the window's palette while one is open:
// a panel in the path field's colour over the window's background, flat
// buttons in the frames' colour, light Roboto text; with `over` (a shown window), the dialog is
// centred on it instead of being put under the mouse. The toolkit's own colours and placement come
// back afterwards, so nothing else of the window changes. The colours are the
// window's (gui/palette.h) as bytes, as this library is below the window's.
class DialogTheme {
 public:
  explicit DialogTheme(Fl_Window* over = nullptr) : over_(over) {
    Fl::get_color(FL_BACKGROUND_COLOR, background_[0], background_[1], background_[2]);
    Fl::get_color(FL_FOREGROUND_COLOR, foreground_[0], foreground_[1], foreground_[2]);
    Fl::background(0x32, 0x32, 0x48);  // the path field's: a panel over the window
    Fl::foreground(0xD8, 0xD8, 0xD8);  // the window's light text
    fl_message_font(0, 14);            // slot 0: "Roboto"
    hotspot_ = fl_message_hotspot();
    // The dialog's form exists once its icon does; its buttons keep the look.
    if (Fl_Widget* icon = fl_message_icon()) {
      if (Fl_Window* form = icon->window()) {
        for (int i = 0; i < form->children(); ++i) {
          Fl_Widget* child = form->child(i);
          if (dynamic_cast<Fl_Button*>(child) == nullptr) continue;
          child->box(FL_FLAT_BOX);
          child->color(0x45458000);            // the frames' colour
          child->selection_color(0x837FFF00);  // the accent
          child->labelcolor(0xD8D8D800);
          child->labelfont(1);  // slot 1: "Roboto Medium"
          child->clear_visible_focus();
        }
      }
    }
    if (over_ != nullptr && over_->shown()) {
      fl_message_hotspot(0);
      Fl::add_timeout(0.0, Centre, this);
    }
  }
  ~DialogTheme() {
    Fl::remove_timeout(Centre, this);
    fl_message_hotspot(hotspot_);
    Fl::background(background_[0], background_[1], background_[2]);
    Fl::foreground(foreground_[0], foreground_[1], foreground_[2]);
  }
  DialogTheme(const DialogTheme&) = delete;
  DialogTheme& operator=(const DialogTheme&) = delete;

 private:
  // Runs in the dialog's own event loop, once the dialog has its size.
  static void Centre(void* data) {
    const DialogTheme* theme = static_cast<const DialogTheme*>(data);
    Fl_Widget* icon = fl_message_icon();
    Fl_Window* form = icon != nullptr ? icon->window() : nullptr;
    if (form == nullptr || !form->shown()) {
      Fl::repeat_timeout(0.01, Centre, data);
      return;
    }
    Fl_Window* over = theme->over_;
    form->position(over->x() + (over->w() - form->w()) / 2,
                   over->y() + (over->h() - form->h()) / 2);
  }

  Fl_Window* over_;
  int hotspot_ = 1;
  unsigned char background_[3] = {};
  unsigned char foreground_[3] = {};
};

}  // namespace gui
}  // namespace lzelvo_setup
