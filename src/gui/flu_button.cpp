/*
 * Draws and drives a toolkit button that lightens under the mouse and, in link mode, shows its
 * label as left-aligned hyperlink text. In link mode draw() measures the label and stores its
 * rectangle in text_x_ to text_h_. handle() and UpdateHover() test the mouse against that stored
 * rectangle, so hover in link mode depends on an earlier draw. Colours, hover state and cursor
 * change in handle(), and Repaint() decides how each change reaches the screen.
 */
#include "gui/flu_button.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "gui/focus_mark.h"
#include "gui/redraw.h"

namespace lzelvo_setup {

namespace {

void SetCursor(Fl_Widget& widget, Fl_Cursor cursor) {
  if (Fl_Window* window = widget.window()) window->cursor(cursor);
}

}  // namespace

Flu_Button::Flu_Button(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
  color(FL_GRAY);
  selection_color(FL_GRAY);
}

Flu_Button::~Flu_Button() = default;

void Flu_Button::draw() {
  if (type() == FL_HIDDEN_BUTTON) return;
  // Inactive events return early from handle() before FL_LEAVE restores the colour, so an inactive
  // button is set back to its base colour here.
  if (!active_r()) color(base_color_);
  if (!link_mode_) {
    Fl_Button::draw();
    return;
  }
  if (box() != FL_NO_BOX) draw_box(box(), base_color_);
  fl_font(labelfont(), labelsize());
  int tw = 0, th = 0;
  const char* text = label() ? label() : "";
  fl_measure(text, tw, th, 1);
  text_x_ = 2;
  // Stored for UpdateHover(): the text top sits labelsize()/2 + 2 above the middle. For example, h
  // 20 and labelsize 14 give 10 - 7 - 2 = 1.
  text_y_ = h() / 2 - labelsize() / 2 - 2;
  text_w_ = tw;
  text_h_ = th;
  // A focused link looks as it does under the mouse while the keyboard is in use.
  const bool lit = hovering_ || gui::FocusMarkShown(*this);
  fl_color(lit ? hover_label_color_ : labelcolor());
  fl_draw(text, x() + text_x_, y() + text_y_, text_w_, text_h_, FL_ALIGN_LEFT, nullptr, 1);
  if (!underline_only_on_hover_ || lit) {
    // The underline runs 2 pixels above the bottom of the measured text box.
    const int line_y = y() + text_y_ + text_h_ - 2;
    fl_line_style(FL_SOLID, 1);
    fl_line(x() + text_x_, line_y, x() + text_x_ + text_w_, line_y);
    fl_line_style(0);
  }
}

int Flu_Button::handle(int event) {
  gui::FollowFocusEvent(*this, event);
  if (!active_r()) return Fl_Button::handle(event);
  // Space or Enter on the focused button runs the callback once and consumes the key.
  if (event == FL_KEYBOARD && Fl::focus() == this && gui::IsActionKey()) {
    do_callback();
    return 1;
  }
  switch (event) {
    case FL_ENTER:
      // Each colour becomes 67 % of its base and 33 % white.
      color(fl_color_average(base_color_, FL_WHITE, 0.67f));
      selection_color(fl_color_average(base_selection_color_, FL_WHITE, 0.67f));
      UpdateHover();
      Repaint();
      return 1;
    case FL_LEAVE:
      color(base_color_);
      selection_color(base_selection_color_);
      // The pointer has left the widget, whatever the event position says.
      if (hovering_ && link_mode_) SetCursor(*this, FL_CURSOR_DEFAULT);
      hovering_ = false;
      Repaint();
      return 1;
    case FL_MOVE: {
      const bool was_hovering = hovering_;
      UpdateHover();
      if (hovering_ != was_hovering) Repaint();
      return 1;
    }
    default:
      return Fl_Button::handle(event);
  }
}

void Flu_Button::Repaint() {
  // Without a box of its own the button's old look is painted over only by
  // what lies behind it.
  if (box() == FL_NO_BOX) {
    gui::RedrawBehind(*this);
  } else {
    redraw();
  }
}

void Flu_Button::UpdateHover() {
  if (!link_mode_) return;
  // The position is taken relative to the widget. Before the first draw the stored rectangle is
  // all zero, so no point counts as inside.
  const int mx = Fl::event_x() - x();
  const int my = Fl::event_y() - y();
  const bool inside =
      mx >= text_x_ && mx < text_x_ + text_w_ && my >= text_y_ && my < text_y_ + text_h_;
  if (inside) {
    // The cursor changes only when hover starts or ends, so a stream of moves sets it once.
    if (!hovering_) SetCursor(*this, FL_CURSOR_HAND);
    hovering_ = true;
  } else {
    if (hovering_) SetCursor(*this, FL_CURSOR_DEFAULT);
    hovering_ = false;
  }
}

// The passed height is ignored; the button is always 20 pixels high.
Flu_Link_Button::Flu_Link_Button(int x, int y, int w, int /*h*/, const char* label)
    : Flu_Button(x, y, w, 20, label) {
  box(FL_FLAT_BOX);
  linkMode(true);
  underlineOnlyOnHover(true);
  labelcolor(56);
  hoverLabelColor(216);
}

Flu_Link_Button::~Flu_Link_Button() = default;

}  // namespace lzelvo_setup
