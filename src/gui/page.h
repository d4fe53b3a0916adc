// What every page of the window shares: moving the keyboard focus through its
// controls. GUI thread only (other threads change pages under the toolkit
// lock).
#pragma once

#include <FL/Fl_Group.H>

namespace lzelvo_setup {

// A page of the window: a group whose children are created in reading order
// (top left to bottom right), which is also the order Tab moves the keyboard
// focus in and the order an accessibility tree lists them in.
//
// Tab and Shift+Tab (and the arrow keys) move the focus to the next or
// previous control of the page that is visible and active; a path field
// resting inactive (TextEdit) is a stop too and becomes editable with the
// focus. Past the page's last or first control the focus goes on to the
// window's other controls (the title strip's buttons), and from there back
// into the page. Enter that no control takes is the page's DefaultKey (and
// does nothing more).
//
// A page that becomes visible while another page of the window held the
// focus takes the focus itself (no control of it yet, so no mark): the next
// Tab goes to its first control. A page that gets the focus for no key (the
// window activated) holds it itself in the same way. A mouse press on the
// page ends the keyboard's use (gui/focus_mark.h).
class Page : public Fl_Group {
 public:
  Page(int x, int y, int w, int h);
  ~Page() override;

  int handle(int event) override;

  // Moves the focus to the first (`forward`) or last control that takes it;
  // false when none does.
  bool FocusFirst(bool forward);

 protected:
  // Enter on the page or on a control that leaves Enter to it. Returns
  // whether it acted; the default does nothing.
  virtual bool DefaultKey();

 private:
  // Moves the focus to the next control after the one that contains
  // `current` (from the first when none does, or `current` is null) that
  // takes it, forward or backward; false when none does.
  bool FocusAfter(Fl_Widget* current, bool forward);
};

namespace gui {
// Gives `control` the keyboard focus if it is visible, active (a resting
// path field is made active first) and takes it; returns whether it did.
bool FocusControl(Fl_Widget* control);
}  // namespace gui

}  // namespace lzelvo_setup
