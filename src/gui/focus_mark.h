// The keyboard focus mark: whether it shows, and how it is drawn. The mark
// shows only while the keyboard is in use: a focus moved by a key shows it,
// a mouse press hides it until the next focus move by a key. GUI thread
// only.
#pragma once

class Fl_Widget;

namespace lzelvo_setup {
namespace gui {

// Whether `widget` draws its focus mark now: it has the keyboard focus and
// the keyboard is in use.
bool FocusMarkShown(const Fl_Widget& widget);

// Whether the keyboard is in use (the last focus move came from a key and no
// mouse press followed it).
bool KeyboardInUse();

// Follows one event of a widget that takes the keyboard focus; called by its
// handle() with every event. A press ends the keyboard's use; a focus taken
// while a key event is handled starts it; taking or losing the focus
// repaints the widget with what lies behind it (the mark reaches past a
// widget's edges).
void FollowFocusEvent(Fl_Widget& widget, int event);

// Ends the keyboard's use (a mouse press anywhere on a page); repaints the
// focused widget when its mark goes.
void EndKeyboardUse();

// The mark around a control whose visible shape is (x, y, w, h): a 1-pixel
// outline in the light text colour (gui/palette.h: the colour of a link under
// the mouse), three pixels outside the shape,
// with corners of `radius`.
void DrawFocusOutline(int x, int y, int w, int h, int radius);

// The mark under a control of text alone: a 1-pixel line in the same
// colour from (x1, y) to (x2, y).
void DrawFocusUnderline(int x1, int x2, int y);

// Whether the event being handled is Space or Enter (either Enter key)
// without Ctrl, Alt or Meta: the keys that act on the focused control.
bool IsActionKey();
// Whether it is Enter (either Enter key) without Ctrl, Alt or Meta.
bool IsEnterKey();
// Whether the event being handled is a key press (sent to the focus, or
// offered around as a shortcut).
bool IsKeyEvent();

}  // namespace gui
}  // namespace lzelvo_setup
