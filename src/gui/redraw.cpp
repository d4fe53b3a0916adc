#include "gui/redraw.h"

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

namespace lzelvo_setup {
namespace gui {

void RedrawBehind(Fl_Widget& widget) {
  // The window's background pictures hang over the edges of the boxes that
  // carry them, and the toolkit redraws a damaged area only with the children
  // whose own rectangle meets it. Repainting the whole (double-buffered)
  // window is the one way that always puts the backdrop under the change.
  Fl_Window* window = widget.window();
  if (window && window->shown()) {
    window->redraw();
  } else {
    widget.redraw();
  }
}

}  // namespace gui
}  // namespace lzelvo_setup
