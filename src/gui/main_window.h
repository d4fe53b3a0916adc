// The setup's one window: a borderless, rounded, double-buffered window with
// a background picture, the game's artwork down its left side, a drag strip
// with close and minimise buttons, and a stack of five pages, each a group
// that owns and styles its widgets (start_page.h, install_progress_page.h,
// uninstall_pages.h, options_page.h).
//
// The window is built once, then styled once (StyleMainWindow: what needs
// the fonts, the folders or the game), on the GUI thread before it is shown.
// The widgets belong to their groups (the toolkit deletes children with their
// group). Other threads touch the widgets only under the toolkit lock.
//
// The window starts the flows through WindowActions, so it can be built and
// tested without them (gui/wizard.h binds the real ones).
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <memory>

class Fl_Group;
class Fl_Wizard;

namespace lzelvo_setup {

class AccessibleWindow;
class ImageButton;
class InstallProgressPage;
class OptionsPage;
class StartPage;
class TextEdit;
class UninstallPage;
class UninstallProgressPage;
class WindowLabel;

// What the window's buttons start. An empty function makes its button do
// nothing. All run on the GUI thread from the toolkit's callbacks.
struct WindowActions {
  std::function<void()> install;                    // the start page's Install
  std::function<void()> cancel;                     // the install progress page's Cancel
  std::function<void()> exit;                       // the close button
  std::function<void()> uninstall;                  // the uninstall page's Start
  std::function<void(TextEdit* input)> choose_dir;  // a folder field's Change button
  std::function<void()> update_game_size;           // styling: size line and space check
  std::function<void()> describe_removal;           // styling, uninstaller: what goes
  std::function<void()> repair;                     // the installed version's Repair
  std::function<void()> uninstall_installed;        // the installed version's Uninstall
};

class MainWindow : public Fl_Double_Window {
 public:
  // Creates the window (732 x 403, centred on the primary screen) with all
  // its pages, the start page visible, and leaves its widget group open.
  // Sizes are in the toolkit's units: pixels at 100 %, scaled by the
  // toolkit to the scale of the window's screen (on Windows the system's
  // per-monitor setting, on X11 the server's Xft.dpi times
  // FLTK_SCALING_FACTOR).
  MainWindow();
  ~MainWindow() override;

  // The toolkit's show; before the first one the window is made borderless,
  // after it the outline is rounded (12 x 12 corners over 692 x 423) and
  // screen readers are answered (gui/accessible_page.h).
  void show() override;
  using Fl_Double_Window::show;  // show(argc, argv) ends in show()

  // The toolkit's resize; also what the toolkit calls when the scale of the
  // window's screen changes (the window moved to another screen, or the
  // scale changed): the rounded outline is made again in the new pixels,
  // and a new scale is written to the log ("Window: display scale S").
  void resize(int x, int y, int w, int h) override;

  // Replaces the actions. Takes effect for callbacks that run afterwards, and
  // for the size check of a later StyleMainWindow.
  void SetActions(WindowActions actions);
  const WindowActions& actions() const { return actions_; }

  // Makes `page` (one of the five below) the visible page.
  void ShowPage(Fl_Group* page);
  // The visible page.
  Fl_Group* VisiblePage() const;

  WindowLabel* title_strip;
  ImageButton* close_button;
  ImageButton* minimize_button;
  Fl_Wizard* pages;
  StartPage* start;
  InstallProgressPage* install_progress;
  UninstallPage* uninstall;
  UninstallProgressPage* uninstall_progress;
  OptionsPage* options;

 private:
  // Writes the scale of the window's screen to the log when it differs
  // from the one written last.
  void LogScale();

  WindowActions actions_;
  std::unique_ptr<AccessibleWindow> accessible_;
  float scale_ = 0;  // the scale written last
};

// The styling pass: fonts (LoadFonts) and what is measured in them, the
// toolkit's dialog and tooltip texts and look, the texts with the game's
// title, default folders, the size check, the final size 692 x 423, the
// window class and icon. In uninstaller mode the uninstall page becomes the
// visible page and what the removal takes away is described. An error of the
// program's type (code 7 from the default launcher folder) ends the pass
// where it was raised and passes through.
void StyleMainWindow(MainWindow& window, bool uninstaller);

namespace internal {
// The styling pass for a build of game `game_id` (StyleMainWindow uses
// kGameId); for tests of the game-specific step.
void StyleMainWindowFor(MainWindow& window, bool uninstaller, const char* game_id);
}  // namespace internal

}  // namespace lzelvo_setup
