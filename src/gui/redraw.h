// Repainting of widgets that draw no box of their own.
#pragma once

class Fl_Widget;

namespace lzelvo_setup {
namespace gui {

// Schedules a repaint of everything under `widget`, including a backdrop
// picture larger than the widget, from the back of the window, so a picture
// with transparent parts never piles up on what was drawn before. A widget
// not inside a shown window is simply marked for redraw.
void RedrawBehind(Fl_Widget& widget);

}  // namespace gui
}  // namespace lzelvo_setup
