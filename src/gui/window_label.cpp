/*
 * Moves the parent window as the strip is dragged, by the pointer's offset from where the press
 * landed. It claims press, drag and show events for itself.
 */
#include "gui/window_label.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

namespace lzelvo_setup {

WindowLabel::WindowLabel(int x, int y, int w, int h, const char* label)
    : Fl_Box(x, y, w, h, label) {}

WindowLabel::~WindowLabel() = default;

int WindowLabel::handle(int event) {
  const int result = Fl_Box::handle(event);
  switch (event) {
    case FL_PUSH:
      press_x_ = Fl::event_x();
      press_y_ = Fl::event_y();
      return 1;
    case FL_DRAG:
      if (Fl_Widget* target = parent()) {
        // Event coordinates are relative to the window, so after each move the pointer's offset
        // from the press point is exactly the distance still to go.
        target->resize(target->x() + Fl::event_x() - press_x_,
                       target->y() + Fl::event_y() - press_y_, target->w(), target->h());
      }
      return 1;
    case FL_SHOW:
      return 1;
    default:
      return result;
  }
}

}  // namespace lzelvo_setup
