// What a screen reader sees of the window: the controls the toolkit draws,
// handed to the system as a flat list of neutral nodes, and the events that
// tell a reader something changed.
//
// Windows: the window answers WM_GETOBJECT (OBJID_CLIENT) with an IAccessible
// whose children are the nodes, numbered 1..n in the list's order (simple
// elements: they have no IAccessible of their own); oleacc.dll is loaded from
// the system folder when the first request arrives. Events are WinEvents
// (NotifyWinEvent) with the node's child id. Every request of a reader runs
// on the GUI thread (the toolkit's thread is a single-threaded COM
// apartment), so the provider is only ever asked there.
// POSIX: nothing is attached and nothing is raised (the toolkit offers no
// AT-SPI bridge; docs/accessibility.md says what one would take).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class Fl_Window;

namespace lzelvo_setup {

// What a control is to a reader.
enum class AccessibleRole {
  kPushButton,
  kCheckBox,
  kLink,
  kStaticText,
  kEditableText,
  kProgressBar,
  kGraphic,
};

// The role in words ("push button", "check box", "link", "static text",
// "editable text", "progress bar", "graphic"), for logs and tests.
const char* AccessibleRoleName(AccessibleRole role);

// One control as a reader sees it. Texts are UTF-8.
struct AccessibleNode {
  AccessibleRole role = AccessibleRole::kStaticText;
  std::string name;   // what the reader says first: a label, or a tooltip
  std::string value;  // a progress bar's "45 %", an edit's text; "" for none
  bool focused = false;
  bool checked = false;
  bool unavailable = false;  // inactive: shown greyed, takes no input
  // In the native window's client pixels (the toolkit's units times the
  // window's display scale).
  int x = 0, y = 0, w = 0, h = 0;
  // The name of what DoDefaultAction does ("Press"); "" when it does nothing.
  std::string default_action;
};

// What changed, for NotifyAccessibility.
enum class AccessibleEvent {
  kFocus,         // the keyboard focus moved to the node
  kNameChanged,   // its name (a status line's text)
  kValueChanged,  // its value (a progress bar)
  kStateChanged,  // checked or unavailable
  kReordered,     // the list itself changed (another page, a control shown
                  // or hidden); the node index is ignored
};

// The window's side of the tree. All calls arrive on the GUI thread.
class AccessibleProvider {
 public:
  virtual ~AccessibleProvider() = default;
  // The nodes of what is visible now, in reading order.
  virtual std::vector<AccessibleNode> Nodes() = 0;
  // Starts the default action of node `index` of the latest Nodes() list
  // (later, from the event loop: a reader's request returns at once, even
  // when the action opens a dialog). False when the index is out of range or
  // the node has no action.
  virtual bool DoDefaultAction(std::size_t index) = 0;
};

// Makes the shown `window` answer readers' requests from `provider`, which
// must outlive the native window (or be detached first). Returns false when
// the window has no native window yet (attach after the first show) or on
// POSIX. A second call for the same window replaces the provider.
bool AttachAccessibility(Fl_Window& window, AccessibleProvider* provider);

// Stops answering for `window` (its native window keeps working); objects a
// reader still holds answer that they are gone. Nothing happens for a window
// that was never attached.
void DetachAccessibility(Fl_Window& window);

// Tells readers that `event` happened to node `index` (0-based, of the
// provider's latest list) of an attached window. GUI thread only: a reader's
// in-process hook runs inside the call and asks the window back. Nothing
// happens for a window that is not attached, or on POSIX.
void NotifyAccessibility(Fl_Window& window, AccessibleEvent event, std::size_t index);

}  // namespace lzelvo_setup
