// What a screen reader is told about single widgets and about changes
// between two lists; needs no screen. The listing of the real pages is in
// main_window_test.cpp.
#include "gui/accessible_page.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/flu_button.h"
#include "gui/image_button.h"
#include "gui/progress.h"
#include "gui/text_edit.h"

namespace lzelvo_setup {
namespace {

// One RGBA pixel, enough to give a box a picture.
const unsigned char kPixel[4] = {1, 2, 3, 255};

TEST(DescribeWidget, RoleNameValueAndStateFollowTheWidgetsClass) {
  // Widgets created while the group is current become its children, and the group deletes them
  // when it leaves scope.
  Fl_Group group(0, 0, 400, 300);
  Fl_RGB_Image picture(kPixel, 1, 1, 4);
  auto* install = new ImageButton(10, 10, 100, 30, "Install");
  // An unlabelled button is named by its tooltip.
  auto* close = new ImageButton(370, 0, 25, 25);
  close->tooltip("Close");
  auto* inactive = new ImageButton(10, 50, 100, 30, "Start");
  inactive->deactivate();
  // An unlabelled picture check box gets an empty name here; only CollectAccessible names it from
  // text beside it.
  auto* box = new ImageCheckbox(10, 90);
  auto* link = new Flu_Link_Button(40, 90, 100, 20, "the licence");
  auto* flat = new Flu_Button(10, 120, 100, 20, "Repair");
  auto* edit = new TextEdit(10, 150, 200, 28);
  edit->value("C:\\Games");
  auto* bar = new Progress(10, 190, 200, 20);
  // With this maximum and value, 91 of 0..200 is 45.5 % of the range, shown truncated as "45 %".
  bar->maximum(200);
  bar->value(91);
  auto* text = new Fl_Box(10, 220, 200, 20, "Installing 45 %");
  auto* named_picture = new Fl_Box(10, 250, 30, 30);
  named_picture->image(&picture);
  named_picture->tooltip("Not enough space");
  // A picture without a tooltip is left out, and so are a box with neither label nor picture, an
  // outline and the group.
  auto* picture_alone = new Fl_Box(50, 250, 30, 30);
  picture_alone->image(&picture);
  auto* empty = new Fl_Box(90, 250, 30, 30);
  auto* outline = new ColorBorder(130, 250, 30, 30);
  group.end();

  struct Case {
    const Fl_Widget* widget;
    bool seen;
    AccessibleRole role;
    const char* name;
    const char* value;
    bool checked, unavailable;
    const char* action;
  };
  using R = AccessibleRole;
  // In a case with seen false, DescribeWidget must return false and the remaining fields are not
  // checked.
  const Case cases[] = {
      {install, true, R::kPushButton, "Install", "", false, false, "Press"},
      {close, true, R::kPushButton, "Close", "", false, false, "Press"},
      {inactive, true, R::kPushButton, "Start", "", false, true, ""},
      {box, true, R::kCheckBox, "", "", false, false, "Check"},
      {link, true, R::kLink, "the licence", "", false, false, "Jump"},
      {flat, true, R::kPushButton, "Repair", "", false, false, "Press"},
      {edit, true, R::kEditableText, "", "C:\\Games", false, false, ""},
      {bar, true, R::kProgressBar, "", "45 %", false, false, ""},
      {text, true, R::kStaticText, "Installing 45 %", "", false, false, ""},
      {named_picture, true, R::kGraphic, "Not enough space", "", false, false, ""},
      {picture_alone, false, R::kGraphic, "", "", false, false, ""},
      {empty, false, R::kGraphic, "", "", false, false, ""},
      {outline, false, R::kGraphic, "", "", false, false, ""},
      {&group, false, R::kGraphic, "", "", false, false, ""},
  };
  for (const Case& c : cases) {
    AccessibleNode node;
    // The label only identifies the failing case in messages.
    const std::string label = c.widget->label() ? c.widget->label() : "(no label)";
    ASSERT_EQ(DescribeWidget(*c.widget, &node), c.seen) << label;
    if (!c.seen) continue;
    // Roles are compared by their names, so a failure prints readable text.
    EXPECT_STREQ(AccessibleRoleName(node.role), AccessibleRoleName(c.role)) << label;
    EXPECT_EQ(node.name, c.name) << label;
    EXPECT_EQ(node.value, c.value) << label;
    EXPECT_EQ(node.checked, c.checked) << label;
    EXPECT_EQ(node.unavailable, c.unavailable) << label;
    EXPECT_EQ(node.default_action, c.action) << label;
    // Nothing has the toolkit's focus in this test.
    EXPECT_FALSE(node.focused) << label;
    // The group is in no window, so the scale is 1 and pixels equal layout units.
    EXPECT_EQ(node.x, c.widget->x());
    EXPECT_EQ(node.w, c.widget->w());
  }

  // The check box's value is its state; an inactive parent makes a widget
  // unavailable.
  box->value(1);
  AccessibleNode node;
  ASSERT_TRUE(DescribeWidget(*box, &node));
  EXPECT_TRUE(node.checked);
  EXPECT_EQ(node.default_action, "Uncheck");
  // Deactivating the parent makes install unavailable through active_r and takes away its action.
  group.deactivate();
  ASSERT_TRUE(DescribeWidget(*install, &node));
  EXPECT_TRUE(node.unavailable);
  EXPECT_EQ(node.default_action, "");
}

TEST(DescribeWidget, ProgressValueStaysWithinTheBarsRange) {
  Progress bar(0, 0, 100, 20);
  struct Case {
    float minimum, maximum, value;
    const char* shown;
  } const cases[] = {
      {0, 100, 45.9f, "45 %"}, {0, 200, 200, "100 %"}, {0, 100, 150, "100 %"},
      {0, 100, -5, "0 %"},     {50, 50, 50, "0 %"},    {0, 100, 0, "0 %"},
  };
  for (const Case& c : cases) {
    bar.minimum(c.minimum);
    bar.maximum(c.maximum);
    bar.value(c.value);
    AccessibleNode node;
    ASSERT_TRUE(DescribeWidget(bar, &node));
    EXPECT_EQ(node.value, c.shown) << c.value << " of " << c.minimum << ".." << c.maximum;
  }
}

TEST(CollectAccessible, VisibleWidgetsInChildOrderUnnamedFieldsNamedByTheTextBesideOrOver) {
  Fl_Group page(0, 0, 400, 300);
  auto* title = new Fl_Box(0, 0, 400, 30, "Title");
  // Child order, not position, sets the list: further is created before beside, so it comes first
  // although it is farther right.
  auto* box = new ImageCheckbox(10, 100);
  auto* further = new Fl_Box(200, 100, 100, 20, "further right");
  auto* beside = new Fl_Box(40, 100, 100, 20, "I accept");
  auto* below = new Fl_Box(10, 140, 100, 20, "below");
  // The field covers x 20..220 from y 165. below ends at 160, 5 above it; Title ends at 30, 135
  // above it.
  auto* field = new TextEdit(20, 165, 200, 28);
  // A hidden box is never collected, so it cannot name the field it overlaps.
  auto* hidden = new Fl_Box(10, 170, 100, 20, "hidden");
  hidden->hide();
  auto* inner = new Fl_Group(0, 200, 400, 100);
  auto* inside = new ImageButton(10, 210, 100, 30, "Inside");
  inner->end();
  // A hidden group is skipped together with its child button.
  auto* hidden_group = new Fl_Group(0, 250, 400, 50);
  new ImageButton(10, 260, 100, 30, "Hidden inside");
  hidden_group->end();
  hidden_group->hide();
  page.end();

  AccessibleWidgets out;
  CollectAccessible(page, &out);
  const std::vector<const Fl_Widget*> expected = {title, box,   further, beside,
                                                  below, field, inside};
  EXPECT_EQ(out.widgets, expected);
  ASSERT_EQ(out.nodes.size(), expected.size());
  EXPECT_EQ(out.nodes[1].name, "I accept");
  // The field takes the nearest text over its columns, at gap 5 rather than 135.
  EXPECT_EQ(out.nodes[5].name, "below");
}

TEST(ChangesBetween, EventsForWhatChanged) {
  Fl_Group page(0, 0, 400, 300);
  // c_widget is never in before; putting it in a list makes that list show other widgets.
  Fl_Box a(0, 0, 10, 10), b(0, 20, 10, 10), c_widget(0, 40, 10, 10);
  page.end();
  AccessibleWidgets before;
  before.widgets = {&a, &b};
  before.nodes.resize(2);
  // All other node fields stay default, so each case's change is the only difference.
  before.nodes[1].value = "10 %";

  using E = AccessibleEvent;
  struct Case {
    const char* what;
    void (*change)(AccessibleWidgets*, const Fl_Widget* other);
    std::vector<std::pair<E, std::size_t>> events;
  };
  const Case cases[] = {
      {"nothing", [](AccessibleWidgets*, const Fl_Widget*) {}, {}},
      {"status text",
       [](AccessibleWidgets* w, const Fl_Widget*) { w->nodes[0].name = "Installing"; },
       {{E::kNameChanged, 0}}},
      {"progress",
       [](AccessibleWidgets* w, const Fl_Widget*) { w->nodes[1].value = "45 %"; },
       {{E::kValueChanged, 1}}},
      {"focus",
       [](AccessibleWidgets* w, const Fl_Widget*) { w->nodes[1].focused = true; },
       {{E::kFocus, 1}}},
      {"checked",
       [](AccessibleWidgets* w, const Fl_Widget*) { w->nodes[0].checked = true; },
       {{E::kStateChanged, 0}}},
      {"unavailable",
       [](AccessibleWidgets* w, const Fl_Widget*) { w->nodes[1].unavailable = true; },
       {{E::kStateChanged, 1}}},
      {"focus and name together",
       [](AccessibleWidgets* w, const Fl_Widget*) {
         // For one node, the focus event comes before the name event.
         w->nodes[0].focused = true;
         w->nodes[0].name = "x";
       },
       {{E::kFocus, 0}, {E::kNameChanged, 0}}},
      {"another page, focus on its second node",
       [](AccessibleWidgets* w, const Fl_Widget* other) {
         // A different widget at an index causes a reorder, even though the count is unchanged.
         w->widgets[0] = other;
         // In the new list, a focused node gets its focus event after the reorder.
         w->nodes[1].focused = true;
       },
       {{E::kReordered, 0}, {E::kFocus, 1}}},
      {"a widget hidden",
       [](AccessibleWidgets* w, const Fl_Widget*) {
         // Dropping a widget reorders; no focus event follows, because no node is focused.
         w->widgets.pop_back();
         w->nodes.pop_back();
       },
       {{E::kReordered, 0}}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of before.
    AccessibleWidgets after = before;
    c.change(&after, &c_widget);
    std::vector<std::pair<E, std::size_t>> events;
    for (const AccessibleChange& change : ChangesBetween(before, after)) {
      events.emplace_back(change.event, change.index);
    }
    EXPECT_EQ(events, c.events) << c.what;
  }
}

}  // namespace
}  // namespace lzelvo_setup
