/*
 * Builds the two uninstall pages. UninstallPage lays out a title, a frame with a text label, a
 * games list in a scroll area with a select-all bar (list, bar and caption start hidden) and the
 * start button, whose press calls the window's uninstall action. UninstallProgressPage shows the
 * title, a status line and a progress bar. Widgets created before each page's end() become its
 * children, and their creation order sets the Tab order.
 */
#include "gui/uninstall_pages.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>

#include "gui/image_button.h"
#include "gui/main_window.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "texts/texts.h"

namespace lzelvo_setup {

using namespace gui;

UninstallPage::UninstallPage(const WindowActions& actions)
    : Page(210, 23, 443, 365), actions_(actions) {
  // Created in reading order, the order of Tab.
  Label(210, 23, 443, 16, TextTable::Get(TextUninstallDescription).c_str(), kRegular, 24,
        palette::kWhite, FL_ALIGN_CENTER);
  // Everything up to games->end() becomes a child of this group, so the caption, frame, scroll and
  // bar can be shown or hidden around one another.
  Fl_Group* games = new Fl_Group(210, 43, 443, 263);
  games_caption = Label(233, 53, 400, 30, TextTable::Get(TextUninstallGames).c_str(), kRegular, 14,
                        palette::kSoftText, FL_ALIGN_INSIDE);
  games_frame = new ColorBorder(210, 87, 443, 216);
  games_frame->color(palette::kFrame);
  games_frame->deactivate();
  // Created without text; the caller fills in what will be removed.
  removal_label = Label(226, 97, 411, 190, nullptr, kRegular, 15, palette::kSoftText,
                        FL_ALIGN_WRAP | FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  // The scroll and the pack share the same rectangle; the pack is the scroll's only child and
  // grows vertically as rows are added.
  games_scroll = new Fl_Scroll(210, 88, 443, 175);
  games_scroll->box(FL_NO_BOX);
  games_scroll->type(Fl_Scroll::VERTICAL);
  games_scroll->color(palette::kListBackground);
  games_scroll->scrollbar.slider(FL_FLAT_BOX);
  games_scroll->scrollbar.selection_color(palette::kFrame);
  games_scroll->scrollbar.color(palette::kBarBackground);
  games_scroll->scrollbar.labelcolor(palette::kBarBackground);
  games_list = new Fl_Pack(210, 88, 443, 175);
  games_list->type(Fl_Pack::VERTICAL);
  games_list->color(palette::kListBackground);
  games_list->end();
  games_scroll->end();
  bar_box = new Fl_Box(FL_FLAT_BOX, 210, 263, 443, 40, nullptr);
  bar_box->color(palette::kListBackground);
  // Sits one pixel above bar_box and one taller, so the bar's background covers the list's lower
  // edge.
  select_all_group = new Fl_Group(210, 262, 443, 41);
  select_all_group->box(FL_FLAT_BOX);
  select_all_group->color(palette::kBarBackground);
  bar_frame = new ColorBorder(210, 263, 443, 40);
  bar_frame->color(palette::kFrame);
  bar_frame->deactivate();
  select_all_checkbox = Checkbox(213, 273);
  select_all_checkbox->value(0);
  select_all_label = Label(238, 272, 190, 21, TextTable::Get(TextUninstallAllGames).c_str(),
                           kRegular, 14, palette::kSoftText, kLeftInside);
  selection_info_label =
      Label(543, 262, 100, 40, nullptr, kRegular, 14, palette::kSoftText, kRightInside);
  select_all_group->end();
  // The whole select-all bar, its check box and labels with it, stays hidden until the caller
  // shows it.
  select_all_group->hide();
  games->end();
  // The list and its bar stay empty: the frame alone, with all its sides,
  // around what will be removed.
  games_scroll->hide();
  bar_box->hide();
  games_caption->hide();
  // The button's picture (212 wide, centred) ends where the frame above ends.
  start_button = PrimaryButton(457, 330, 180, 36, TextTable::Get(TextStartUninstall).c_str(), 15);
  // The action is read from actions_ at press time, so the window may set or change it after the
  // page is built; an empty action makes the press do nothing.
  start_button->callback(
      [](Fl_Widget*, void* page) {
        const auto& uninstall = static_cast<UninstallPage*>(page)->actions_.uninstall;
        if (uninstall) uninstall();
      },
      this);
  end();
}

UninstallPage::~UninstallPage() = default;

// Has no buttons and takes no actions; the caller drives status_label and bar as the removal
// proceeds.
UninstallProgressPage::UninstallProgressPage() : Page(210, 23, 443, 365) {
  // Created in reading order.
  Label(210, 45, 443, 25, TextTable::Get(TextUninstallDescription).c_str(), kRegular, 24,
        palette::kWhite, FL_ALIGN_CENTER);
  status_label = Label(213, 143, 300, 25, TextTable::Get(TextUninstall).c_str(), kMedium, 17,
                       palette::kSoftText, kLeftInside);
  bar = Bar(213, 174, 435, 24);
  end();
}

UninstallProgressPage::~UninstallProgressPage() = default;

}  // namespace lzelvo_setup
