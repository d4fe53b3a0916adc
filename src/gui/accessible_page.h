// What a screen reader sees of the main window: the visible page's widgets,
// then the window's minimise and close buttons, as the platform layer's
// neutral nodes (platform/accessibility.h), and the events raised when they
// change. GUI thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/accessibility.h"

class Fl_Group;
class Fl_Widget;

namespace lzelvo_setup {

class MainWindow;

// The node of one widget by its class: picture and flat buttons a push
// button (named by their label, else their tooltip), picture check boxes a
// check box, link buttons a link, path fields editable text (the path its
// value), progress bars a progress bar ("45 %" of the bar's whole range), a
// box with a label static text, a box with a picture and a tooltip a graphic
// named by it. False for what a reader should not see: groups, outlines,
// unnamed pictures (the backgrounds and icons beside a text that says the
// same) and empty boxes. State: focused (the toolkit's focus), checked,
// unavailable (inactive here or in a parent); the default action in the
// build's language for an available button, check box or link.
bool DescribeWidget(const Fl_Widget& widget, AccessibleNode* node);

// The widgets a reader sees and their nodes, in the same order.
struct AccessibleWidgets {
  std::vector<const Fl_Widget*> widgets;
  std::vector<AccessibleNode> nodes;
};

// The visible widgets of `group` that DescribeWidget takes, in child order,
// visible groups walked into (hidden ones and their children left out). A
// check box without a name of its own is named by the nearest static text
// that starts to its right on the same row; a path field without one by the
// nearest static text over it.
void CollectAccessible(const Fl_Group& group, AccessibleWidgets* out);

// One event to raise, for node `index` of the later list.
struct AccessibleChange {
  AccessibleEvent event;
  std::size_t index;
};

// The events that lead a reader from `before` to `after`: when the widgets
// differ (another page, a widget shown or hidden) the list's reorder, then
// the focus of the focused node; otherwise per node, the focus when it came
// to the node, then a changed name, value, and checked or unavailable state.
std::vector<AccessibleChange> ChangesBetween(const AccessibleWidgets& before,
                                             const AccessibleWidgets& after);

// The window's provider. Attached when the window is first shown; from then
// on, after every turn of the event loop (the toolkit's check), what changed
// since the last turn is raised as events. Nothing is attached where the
// platform has no reader interface (POSIX), and then nothing runs per turn.
class AccessibleWindow : public AccessibleProvider {
 public:
  explicit AccessibleWindow(MainWindow& window);
  ~AccessibleWindow() override;

  // Attaches to the shown window; later calls change nothing.
  void Attach();

  // The visible page's widgets, then minimise and close.
  AccessibleWidgets Snapshot() const;

  std::vector<AccessibleNode> Nodes() override;
  // Presses the button or link, or toggles the check box, from a timeout of
  // the event loop; the widget is looked up again then and left alone when
  // it is gone or inactive by that time.
  bool DoDefaultAction(std::size_t index) override;

  // Raises what changed since the last call.
  void Refresh();

 private:
  static void OnCheck(void* self);
  static void OnAction(void* self);

  MainWindow& window_;
  bool attached_ = false;
  AccessibleWidgets last_;
  const Fl_Widget* pending_action_ = nullptr;
};

}  // namespace lzelvo_setup
