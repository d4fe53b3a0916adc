// The extra parameters: the launcher's folder, the desktop links, playing at
// the end, and the way back to the start page. GUI thread only.
#pragma once

#include "gui/page.h"

class Fl_Box;

namespace lzelvo_setup {

class ImageButton;
class ImageCheckbox;
class TextEdit;
struct WindowActions;

class OptionsPage : public Page {
 public:
  // Builds the page in its final look, every option checked; the folder
  // button runs `actions`.choose_dir (owned by the window). The return
  // button is the window's to bind.
  explicit OptionsPage(const WindowActions& actions);
  ~OptionsPage() override;

  // Playing at the end unchecked and greyed out (a game that cannot be
  // started by the agent).
  void DisableAutoPlay();

  Fl_Box* launcher_dir_caption;
  Fl_Box* launcher_dir_hint;
  TextEdit* launcher_dir_edit;
  ImageButton* launcher_dir_button;
  ImageCheckbox* launcher_link_checkbox;
  ImageCheckbox* game_link_checkbox;
  ImageCheckbox* auto_play_checkbox;
  Fl_Box* launcher_link_label;
  Fl_Box* game_link_label;
  Fl_Box* auto_play_label;
  ImageButton* return_button;
};

}  // namespace lzelvo_setup
