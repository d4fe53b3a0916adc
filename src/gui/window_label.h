// The drag strip of a borderless window. The GUI thread owns it.
#pragma once

#include <FL/Fl_Box.H>

namespace lzelvo_setup {

// A box that moves its parent (the window) while the mouse is dragged on it:
// the pointer keeps its place on the strip. Presses that a widget in front
// of the strip takes never reach it.
class WindowLabel : public Fl_Box {
 public:
  WindowLabel(int x, int y, int w, int h, const char* label = nullptr);
  ~WindowLabel() override;

  int handle(int event) override;

 private:
  int press_x_ = 0;
  int press_y_ = 0;
};

}  // namespace lzelvo_setup
