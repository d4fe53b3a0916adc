#include "gui/page.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <vector>

#include "gui/focus_mark.h"
#include "gui/text_edit.h"

namespace lzelvo_setup {

namespace {

// X's name for Shift+Tab on some keyboards.
constexpr int kLeftTab = 0xfe20;

// The window whose visible page takes the focus when it is shown: a page of
// it was hidden while it held the focus.
Fl_Window* g_focus_to_next_page = nullptr;

// Every visible widget under `group` that is not a group, in child order.
void CollectControls(Fl_Group& group, std::vector<Fl_Widget*>& out) {
  for (int i = 0; i < group.children(); ++i) {
    Fl_Widget* child = group.child(i);
    if (!child->visible()) continue;
    if (Fl_Group* inner = child->as_group()) {
      CollectControls(*inner, out);
    } else {
      out.push_back(child);
    }
  }
}

// 1 for a key that moves the focus forward, -1 backward, 0 for any other.
int NavigationKey() {
  if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) return 0;
  switch (Fl::event_key()) {
    case FL_Tab:
      return (Fl::event_state() & FL_SHIFT) ? -1 : 1;
    case kLeftTab:
    case FL_Left:
    case FL_Up:
      return -1;
    case FL_Right:
    case FL_Down:
      return 1;
    default:
      return 0;
  }
}

// An Enter or Tab that arrives while no visible widget has the focus (its
// control was hidden or made inactive) goes to the visible page of the
// first window, as if that page held the focus.
int KeyWithoutFocus(int event) {
  if (event != FL_SHORTCUT || (!gui::IsEnterKey() && NavigationKey() == 0)) return 0;
  Fl_Widget* focus = Fl::focus();
  if (focus && focus->visible_r() && !focus->as_window()) return 0;
  Fl_Window* window = Fl::first_window();
  if (!window) return 0;
  std::vector<Fl_Group*> groups{window};
  while (!groups.empty()) {
    Fl_Group* group = groups.back();
    groups.pop_back();
    for (int i = 0; i < group->children(); ++i) {
      Fl_Widget* child = group->child(i);
      if (!child->visible_r()) continue;
      if (auto* page = dynamic_cast<Page*>(child)) {
        Fl::focus(page);
        for (Fl_Widget* w = page; w; w = w->parent()) {
          if (w->handle(FL_KEYBOARD)) return 1;
        }
        return 0;
      }
      if (Fl_Group* inner = child->as_group()) groups.push_back(inner);
    }
  }
  return 0;
}

}  // namespace

namespace gui {

bool FocusControl(Fl_Widget* control) {
  if (!control->visible_r()) return false;
  auto* field = dynamic_cast<TextEdit*>(control);
  if (field && !field->active() && field->parent() && field->parent()->active_r()) {
    field->activate();
    if (field->take_focus()) return true;
    field->deactivate();
    return false;
  }
  return control->take_focus() != 0;
}

}  // namespace gui

Page::Page(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
  static const bool registered = (Fl::add_handler(KeyWithoutFocus), true);
  (void)registered;
}

Page::~Page() {
  if (g_focus_to_next_page == window()) g_focus_to_next_page = nullptr;
}

bool Page::DefaultKey() { return false; }

bool Page::FocusFirst(bool forward) { return FocusAfter(nullptr, forward); }

bool Page::FocusAfter(Fl_Widget* current, bool forward) {
  std::vector<Fl_Widget*> controls;
  CollectControls(*this, controls);
  if (!forward) std::reverse(controls.begin(), controls.end());
  std::size_t next = 0;
  for (std::size_t i = 0; current && i < controls.size(); ++i) {
    if (controls[i]->contains(current)) next = i + 1;
  }
  for (; next < controls.size(); ++next) {
    if (gui::FocusControl(controls[next])) return true;
  }
  return false;
}

int Page::handle(int event) {
  switch (event) {
    case FL_PUSH:
      gui::EndKeyboardUse();
      break;
    case FL_KEYBOARD:
      // From the control that holds the focus, or from the start when the
      // page holds it itself.
      if (const int direction = NavigationKey()) return FocusAfter(Fl::focus(), direction > 0);
      if (gui::IsEnterKey()) {
        // Taken even when nothing acts on it: the toolkit would move the
        // focus on Enter.
        DefaultKey();
        return 1;
      }
      return 0;
    case FL_FOCUS:
      if (gui::IsKeyEvent()) {
        if (const int direction = NavigationKey()) return FocusFirst(direction > 0);
      }
      // No key moved the focus here: the page holds it itself.
      return 1;
    case FL_HIDE:
      if (contains(Fl::focus())) g_focus_to_next_page = window();
      break;
    case FL_SHOW: {
      const int result = Fl_Group::handle(event);
      Fl_Widget* focus = Fl::focus();
      const bool on_other_page =
          focus && !contains(focus) && parent() && parent()->contains(focus) && focus != parent();
      if ((g_focus_to_next_page && g_focus_to_next_page == window()) || on_other_page) {
        g_focus_to_next_page = nullptr;
        Fl::focus(this);
      }
      return result;
    }
    default:
      break;
  }
  return Fl_Group::handle(event);
}

}  // namespace lzelvo_setup
