/*
 * Keeps one GUI-thread flag recording whether the keyboard is in use, plus the key tests and
 * drawing helpers for focus marks. Widgets pass every event through FollowFocusEvent(). A mouse
 * press clears the flag, and focus gained during a key event sets it. Every focus change repaints
 * the widget together with what lies behind it.
 */
#include "gui/focus_mark.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include "gui/palette.h"
#include "gui/progress.h"
#include "gui/redraw.h"

namespace lzelvo_setup {
namespace gui {

namespace {

bool g_keyboard_in_use = false;

// Shift is allowed; Ctrl, Alt or Meta held makes the key not count.
bool NoModifiers() { return (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0; }

}  // namespace

bool KeyboardInUse() { return g_keyboard_in_use; }

bool FocusMarkShown(const Fl_Widget& widget) { return g_keyboard_in_use && Fl::focus() == &widget; }

void EndKeyboardUse() {
  if (!g_keyboard_in_use) return;
  g_keyboard_in_use = false;
  // The focused widget's mark vanishes now, so it is repainted with its surroundings. With no
  // focus, nothing is repainted.
  if (Fl_Widget* focus = Fl::focus()) RedrawBehind(*focus);
}

void FollowFocusEvent(Fl_Widget& widget, int event) {
  switch (event) {
    case FL_PUSH:
      EndKeyboardUse();
      break;
    case FL_FOCUS:
      // Sent before the focus moves; the repaint comes after it.
      if (IsKeyEvent()) g_keyboard_in_use = true;
      RedrawBehind(widget);
      break;
    case FL_UNFOCUS:
      RedrawBehind(widget);
      break;
    default:
      break;
  }
}

void DrawFocusOutline(int x, int y, int w, int h, int radius) {
  fl_color(palette::kLightText);
  DrawRoundedOutline(x - 3, y - 3, w + 5, h + 5, radius);
}

void DrawFocusUnderline(int x1, int x2, int y) {
  fl_color(palette::kLightText);
  fl_line_style(FL_SOLID, 1);
  fl_line(x1, y, x2, y);
  fl_line_style(0);
}

bool IsEnterKey() {
  const int key = Fl::event_key();
  return (key == FL_Enter || key == FL_KP_Enter) && NoModifiers();
}

bool IsKeyEvent() { return Fl::event() == FL_KEYBOARD || Fl::event() == FL_SHORTCUT; }

bool IsActionKey() { return IsEnterKey() || (Fl::event_key() == ' ' && NoModifiers()); }

}  // namespace gui
}  // namespace lzelvo_setup
