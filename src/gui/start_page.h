// The start page: the game folder, its size and the drive's free space, the
// extra parameters, the installed version's row and the acceptance line over
// the Install button. GUI thread only.
#pragma once

#include <string>

#include "gui/page.h"

class Fl_Box;

namespace lzelvo_setup {

class Flu_Link_Button;
class ImageButton;
class ImageCheckbox;
class TextEdit;
struct WindowActions;

class StartPage : public Page {
 public:
  // Builds the page with its widgets in their final look; the buttons run
  // `actions` (owned by the window, read when pressed). The options button
  // is the window's to bind. Enter anywhere on the page that no control
  // takes (also on the acceptance box) presses Install while it is active.
  explicit StartPage(const WindowActions& actions);
  ~StartPage() override;

  // Places the check box, "I accept" and the link in one line centred over
  // the Install button, each after the measured width of the one before (the
  // texts' lengths differ between the languages); needs the fonts loaded.
  void LayOutAcceptLine();

  // Whether Install may be pressed as far as the game's size goes (false
  // while it is measured, or when the game does not fit); the button is
  // active when this and the acceptance box both say so.
  void AllowInstall(bool allowed);

  // The line under the game folder and what it allows:
  //   kMeasuring  "Measuring the space needed..."; Install waits;
  //   kFits       `text` (the size and the free space); Install allowed;
  //   kTooLittle  `text` (the reason) in the warning colour with its icon;
  //               the acceptance box and Install inactive;
  //   kUnknown    no line; Install allowed (the installation checks).
  enum class SizeLine { kMeasuring, kFits, kTooLittle, kUnknown };
  void ShowSizeLine(SizeLine line, const std::string& text = "");

  // Shows the installed version's row with `notice` as its text (hides it
  // for an empty one).
  void ShowInstalledOffer(const std::string& notice);

  ImageButton* install_button;
  Fl_Box* accept_label;
  Flu_Link_Button* license_link;
  TextEdit* game_dir_edit;
  ImageButton* game_dir_button;
  Fl_Box* title;
  Fl_Box* game_dir_caption;
  Fl_Box* game_dir_hint;
  ImageCheckbox* accept_checkbox;
  Fl_Box* size_label;
  ImageButton* options_button;
  Fl_Box* no_space_icon;
  Fl_Box* no_space_label;
  Flu_Link_Button* rules_link;
  // The installed version's row, hidden until an install attempt finds the
  // descriptor's version installed (ShowInstalledOffer): the notice (later
  // what a repair found and did) and, beside it, Repair and Uninstall.
  Fl_Box* installed_notice;
  Flu_Link_Button* repair_button;
  Flu_Link_Button* uninstall_installed_button;

 protected:
  bool DefaultKey() override;

 private:
  static void OnAccept(Fl_Widget*, void* page);

  const WindowActions& actions_;
  bool install_allowed_ = true;
};

}  // namespace lzelvo_setup
