// The uninstaller's two pages: what the removal takes away with the Start
// button, and the removal's progress. GUI thread only; other threads change
// them under the toolkit lock.
#pragma once

#include "gui/page.h"

class Fl_Box;
class Fl_Pack;
class Fl_Scroll;

namespace lzelvo_setup {

class ColorBorder;
class ImageButton;
class ImageCheckbox;
class Progress;
struct WindowActions;

// The uninstall page: a frame with what the removal takes away, and Start.
// The games list inside the frame and its "select all" bar stay hidden.
class UninstallPage : public Page {
 public:
  // Builds the page in its final look; Start runs `actions`.uninstall (owned
  // by the window).
  explicit UninstallPage(const WindowActions& actions);
  ~UninstallPage() override;

  ImageButton* start_button;  // inactive while nothing is known to be installed
  Fl_Box* games_caption;
  // Inside the frame: what the removal takes away, or that nothing is
  // installed.
  Fl_Box* removal_label;
  ColorBorder* games_frame;
  Fl_Scroll* games_scroll;
  Fl_Pack* games_list;
  Fl_Box* bar_box;
  Fl_Group* select_all_group;
  ColorBorder* bar_frame;
  ImageCheckbox* select_all_checkbox;
  Fl_Box* select_all_label;
  Fl_Box* selection_info_label;

 private:
  const WindowActions& actions_;
};

// The removal's progress: the bar and its status line.
class UninstallProgressPage : public Page {
 public:
  UninstallProgressPage();
  ~UninstallProgressPage() override;

  Progress* bar;
  Fl_Box* status_label;
};

}  // namespace lzelvo_setup
