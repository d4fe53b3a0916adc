/*
 * Turns the main window's visible widgets into reader nodes and keeps a reader told of their
 * changes. DescribeWidget maps one widget, by its class, to a role, name, value, state and default
 * action in screen pixels. CollectAccessible walks a page's visible children into parallel widget
 * and node lists, then names unnamed check boxes and path fields from nearby text. ChangesBetween
 * compares two such lists into events. AccessibleWindow attaches once and re-snapshots after each
 * event-loop turn to raise the differences; it runs a reader's default action later from a zero
 * timeout, after finding the widget again.
 */
#include "gui/accessible_page.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/flu_button.h"
#include "gui/image_button.h"
#include "gui/main_window.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

// Toolkit labels and tooltips may be null; null becomes an empty string so that callers can test
// empty().
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The toolkit's as_group is not const everywhere.
const Fl_Group* AsGroup(const Fl_Widget& w) { return const_cast<Fl_Widget&>(w).as_group(); }

// The label, else the tooltip.
std::string LabelOrTooltip(const Fl_Widget& w) {
  std::string name = Text(w.label());
  return name.empty() ? Text(w.tooltip()) : name;
}

std::string Percent(const Progress& bar) {
  const float range = bar.maximum() - bar.minimum();
  // Share of the bar's range, truncated: 91 of 0..200 gives 45.5, shown as "45 %". An empty or
  // inverted range gives 0.
  float share = range > 0 ? (bar.value() - bar.minimum()) * 100.0f / range : 0.0f;
  if (!(share >= 0)) share = 0;  // also not a number
  // Values above the maximum show 100 %; 150 of 0..100 would otherwise read 150.
  share = std::min(share, 100.0f);
  return std::to_string(static_cast<int>(share)) + " %";
}

bool SameRowToTheRight(const AccessibleNode& box, const AccessibleNode& text) {
  const int centre = text.y + text.h / 2;
  // The text must start at or right of the box's middle, with its vertical centre inside the box's
  // rows.
  return text.x >= box.x + box.w / 2 && centre >= box.y && centre < box.y + box.h;
}

// How far `text` ends above `field` when it is over the field's columns;
// -1 when it is not above it.
int DistanceAbove(const AccessibleNode& field, const AccessibleNode& text) {
  const bool over = text.x < field.x + field.w && field.x < text.x + text.w;
  const int gap = field.y - (text.y + text.h);
  // Text that overlaps the field by up to half its own height still counts, with distance 0.
  // Example: a field at y 165 and text at 140..160 give a gap of 5.
  return over && text.y < field.y && gap >= -text.h / 2 ? std::max(gap, 0) : -1;
}

// The static text that names an unnamed check box (the nearest to its right
// on its row) or path field (the nearest above it), or nullptr.
const AccessibleNode* NamingText(const AccessibleNode& node,
                                 const std::vector<AccessibleNode>& nodes, std::size_t first) {
  const AccessibleNode* best = nullptr;
  int best_distance = 0;
  // Only nodes collected since `first` are searched, so text gathered before this group's walk
  // cannot name a node.
  for (std::size_t j = first; j < nodes.size(); ++j) {
    const AccessibleNode& text = nodes[j];
    if (text.role != AccessibleRole::kStaticText) continue;
    int distance = -1;
    if (node.role == AccessibleRole::kCheckBox && SameRowToTheRight(node, text)) {
      // Distance from the box's left edge: with the box at x 10, text at 40 (30) wins over text at
      // 200 (190).
      distance = text.x - node.x;
    } else if (node.role == AccessibleRole::kEditableText) {
      distance = DistanceAbove(node, text);
    }
    // Only a strictly smaller distance replaces the best, so on a tie the earlier text in child
    // order keeps the name.
    if (distance < 0 || (best != nullptr && distance >= best_distance)) continue;
    best = &text;
    best_distance = distance;
  }
  return best;
}

}  // namespace

bool DescribeWidget(const Fl_Widget& widget, AccessibleNode* node) {
  AccessibleNode n;
  std::string action;
  // Groups are never nodes themselves; CollectAccessible walks into them instead.
  if (AsGroup(widget) != nullptr) return false;
  // The classes are tried in turn, and the first one that matches decides the role.
  if (const auto* box = dynamic_cast<const ImageCheckbox*>(&widget)) {
    n.role = AccessibleRole::kCheckBox;
    n.name = LabelOrTooltip(widget);
    n.checked = box->value() != 0;
    action = TextTable::Get(n.checked ? TextActionUncheck : TextActionCheck);
  } else if (const auto* flat = dynamic_cast<const Flu_Button*>(&widget)) {
    n.role = flat->linkMode() ? AccessibleRole::kLink : AccessibleRole::kPushButton;
    n.name = LabelOrTooltip(widget);
    action = TextTable::Get(flat->linkMode() ? TextActionJump : TextActionPress);
  } else if (dynamic_cast<const ImageButton*>(&widget) != nullptr) {
    n.role = AccessibleRole::kPushButton;
    n.name = LabelOrTooltip(widget);
    action = TextTable::Get(TextActionPress);
  } else if (const auto* edit = dynamic_cast<const TextEdit*>(&widget)) {
    n.role = AccessibleRole::kEditableText;
    n.name = Text(widget.label());
    n.value = Text(edit->value());
  } else if (const auto* bar = dynamic_cast<const Progress*>(&widget)) {
    n.role = AccessibleRole::kProgressBar;
    n.name = Text(widget.label());
    n.value = Percent(*bar);
  } else if (dynamic_cast<const Fl_Box*>(&widget) != nullptr) {
    // A labelled box is static text. An unlabelled one is seen only when it has both a picture and
    // a tooltip, and the tooltip names it.
    if (!Text(widget.label()).empty()) {
      n.role = AccessibleRole::kStaticText;
      n.name = Text(widget.label());
    } else if (widget.image() != nullptr && !Text(widget.tooltip()).empty()) {
      n.role = AccessibleRole::kGraphic;
      n.name = Text(widget.tooltip());
    } else {
      return false;
    }
  } else {
    return false;  // outlines and anything unknown
  }
  n.focused = Fl::focus() == &widget;
  n.unavailable = !widget.active_r();
  // An unavailable widget gets no default action, so DoDefaultAction and OnAction refuse it.
  if (!n.unavailable) n.default_action = action;
  // Readers work in the screen's pixels; the widgets are laid out in units
  // that the display scale multiplies.
  Fl_Window* window = widget.top_window();  // screen_num() is not const
  // Without a top window the scale is 1. At scale 1.5, a 25-unit button becomes lround(37.5) = 38
  // pixels wide.
  const float scale = window != nullptr ? Fl::screen_scale(window->screen_num()) : 1.0f;
  const auto pixels = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  n.x = pixels(widget.x());
  n.y = pixels(widget.y());
  n.w = pixels(widget.w());
  n.h = pixels(widget.h());
  *node = n;
  return true;
}

void CollectAccessible(const Fl_Group& group, AccessibleWidgets* out) {
  // Nodes already in `out` before this call are left out of the naming pass below.
  const std::size_t first = out->nodes.size();
  for (int i = 0; i < group.children(); ++i) {
    const Fl_Widget* child = group.child(i);
    // Hidden widgets are skipped, and so are hidden groups with all their children.
    if (!child->visible()) continue;
    if (const Fl_Group* inner = AsGroup(*child)) {
      // Inner groups append to the same lists, so the result is one flat list in child order.
      CollectAccessible(*inner, out);
      continue;
    }
    AccessibleNode node;
    if (!DescribeWidget(*child, &node)) continue;
    // widgets and nodes are pushed together, so one index names the same widget in both.
    out->widgets.push_back(child);
    out->nodes.push_back(node);
  }
  // A picture check box is named by its text beside it, a path field by the
  // text over it.
  for (std::size_t i = first; i < out->nodes.size(); ++i) {
    AccessibleNode& node = out->nodes[i];
    if (!node.name.empty()) continue;
    if (const AccessibleNode* text = NamingText(node, out->nodes, first)) node.name = text->name;
  }
}

std::vector<AccessibleChange> ChangesBetween(const AccessibleWidgets& before,
                                             const AccessibleWidgets& after) {
  std::vector<AccessibleChange> changes;
  // Any difference in the widget list, in order or count, means the indexes no longer line up. In
  // that case there is one reorder event, then a focus event for each focused node of the new
  // list.
  if (before.widgets != after.widgets) {
    changes.push_back({AccessibleEvent::kReordered, 0});
    for (std::size_t i = 0; i < after.nodes.size(); ++i) {
      if (after.nodes[i].focused) changes.push_back({AccessibleEvent::kFocus, i});
    }
    return changes;
  }
  // From here the widget lists are equal, so both node lists have the same length and index i is
  // the same widget.
  for (std::size_t i = 0; i < after.nodes.size(); ++i) {
    const AccessibleNode& was = before.nodes[i];
    const AccessibleNode& now = after.nodes[i];
    // Focus is raised only when it arrives; losing focus raises nothing.
    if (now.focused && !was.focused) changes.push_back({AccessibleEvent::kFocus, i});
    if (now.name != was.name) changes.push_back({AccessibleEvent::kNameChanged, i});
    if (now.value != was.value) changes.push_back({AccessibleEvent::kValueChanged, i});
    // Checked and unavailable share one state event.
    if (now.checked != was.checked || now.unavailable != was.unavailable) {
      changes.push_back({AccessibleEvent::kStateChanged, i});
    }
  }
  return changes;
}

AccessibleWindow::AccessibleWindow(MainWindow& window) : window_(window) {}

AccessibleWindow::~AccessibleWindow() {
  // Removing the pending timeout keeps OnAction from running with a destroyed object. This is done
  // even when not attached, because DoDefaultAction does not check attachment.
  Fl::remove_timeout(OnAction, this);
  if (!attached_) return;
  // Only an attached provider registered the check and the platform link.
  Fl::remove_check(OnCheck, this);
  DetachAccessibility(window_);
}

void AccessibleWindow::Attach() {
  // If the platform layer refuses, attached_ stays false and nothing is registered to run per
  // turn.
  if (attached_ || !AttachAccessibility(window_, this)) return;
  attached_ = true;
  // The baseline is taken before the check is added, so the first Refresh raises only what changed
  // after attaching.
  last_ = Snapshot();
  Fl::add_check(OnCheck, this);
}

AccessibleWidgets AccessibleWindow::Snapshot() const {
  AccessibleWidgets out;
  if (Fl_Group* page = window_.VisiblePage()) CollectAccessible(*page, &out);
  // Minimise and close come after the page's nodes, each only when it is visible and
  // DescribeWidget takes it. No naming pass runs for them.
  for (const Fl_Widget* button : {static_cast<const Fl_Widget*>(window_.minimize_button),
                                  static_cast<const Fl_Widget*>(window_.close_button)}) {
    AccessibleNode node;
    if (!button->visible() || !DescribeWidget(*button, &node)) continue;
    out.widgets.push_back(button);
    out.nodes.push_back(node);
  }
  return out;
}

std::vector<AccessibleNode> AccessibleWindow::Nodes() { return Snapshot().nodes; }

bool AccessibleWindow::DoDefaultAction(std::size_t index) {
  const AccessibleWidgets now = Snapshot();
  if (index >= now.nodes.size() || now.nodes[index].default_action.empty()) return false;
  // The widget is kept rather than the index, because the lists may change before the timeout
  // runs.
  pending_action_ = now.widgets[index];
  // A second request before the timeout fires replaces the first, so only the latest widget is
  // acted on.
  Fl::remove_timeout(OnAction, this);
  Fl::add_timeout(0.0, OnAction, this);
  return true;
}

void AccessibleWindow::OnAction(void* data) {
  auto* self = static_cast<AccessibleWindow*>(data);
  const Fl_Widget* target = self->pending_action_;
  self->pending_action_ = nullptr;
  // A fresh snapshot decides whether the widget is still shown and still has a default action;
  // otherwise nothing happens.
  const AccessibleWidgets now = self->Snapshot();
  const auto at = std::find(now.widgets.begin(), now.widgets.end(), target);
  if (at == now.widgets.end()) return;
  const AccessibleNode& node = now.nodes[static_cast<std::size_t>(at - now.widgets.begin())];
  if (node.default_action.empty()) return;
  // The widget is the window's own (found in it just now).
  Fl_Widget* widget = const_cast<Fl_Widget*>(target);
  if (auto* box = dynamic_cast<ImageCheckbox*>(widget)) {
    // Check boxes are toggled through Toggle; every other widget runs its callback.
    box->Toggle();
  } else {
    widget->do_callback();
  }
}

void AccessibleWindow::Refresh() {
  AccessibleWidgets now = Snapshot();
  for (const AccessibleChange& change : ChangesBetween(last_, now)) {
    // Event indexes refer to the new list.
    NotifyAccessibility(window_, change.event, change.index);
  }
  // The new snapshot becomes the baseline for the next turn.
  last_ = std::move(now);
}

void AccessibleWindow::OnCheck(void* self) { static_cast<AccessibleWindow*>(self)->Refresh(); }

}  // namespace lzelvo_setup
