// The setup's one window: a borderless, rounded, double-buffered window with
// a background picture, the game's artwork down its left side, a drag strip
// with close and minimise buttons, and a page stack of five pages.
//
// BuildMainWindow creates every widget and stores the named ones in the
// process-wide pointers below; StyleMainWindow then gives them their look
// and state. Both run once, on the GUI thread, before the window is shown.
// The widgets belong to their parent groups (the toolkit deletes children
// with their group); nothing else frees them and they live until the
// process ends. The pointers are written once while building and only read
// afterwards; other threads touch the widgets only under the toolkit lock.
//
// The window starts the flows through WindowActions, so it can be built and
// tested without them (gui/wizard.h binds the real ones).
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <string>

class Fl_Box;
class Fl_Group;
class Fl_Pack;
class Fl_Scroll;
class Fl_Widget;
class Fl_Wizard;

namespace lzelvo_setup {

class ColorBorder;
class Flu_Link_Button;
class ImageButton;
class ImageCheckbox;
class Progress;
class TextEdit;
class WindowLabel;

// The window. Adds to the toolkit's double-buffered window only its show.
class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(int x, int y, int w, int h, const char* label = nullptr);
  ~MainWindow() override;

  // The toolkit's show; before the first one the window is made borderless,
  // after it the outline is rounded (12 x 12 corners over 692 x 423) once.
  void show() override;
  using Fl_Double_Window::show;  // show(argc, argv) ends in show()
};

// What the window's buttons start. An empty function makes its button do
// nothing. All run on the GUI thread from the toolkit's callbacks.
struct WindowActions {
  std::function<void()> install;                    // startInstallButton
  std::function<void()> cancel;                     // cancelButton
  std::function<void()> exit;                       // closeButton
  std::function<void()> uninstall;                  // startUninstallButton
  std::function<void(TextEdit* input)> choose_dir;  // gameDirButton, launcherDirButton
  std::function<void()> update_game_size;           // styling step: size label and space check
  std::function<void()> describe_removal;           // styling, uninstaller: what goes
  std::function<void()> repair;                     // repairButton
  std::function<void()> uninstall_installed;        // uninstallInstalledButton
};

// Replaces the actions. Takes effect for callbacks that run afterwards, and
// for the size check of a later StyleMainWindow.
void SetWindowActions(WindowActions actions);

// Creates the window (732 x 403, centred on the screen) and all its widgets,
// stores the named ones below, and returns the window unshown with its
// widget group still open. The visible page is startPage. Call once.
MainWindow* BuildMainWindow();

// The styling pass: pictures, fonts (LoadFonts), colours, texts with the
// game's title, default folders, the size check, the toolkit's dialog
// texts, the final size 692 x 423 and the window class. In uninstaller mode
// uninstallPage becomes the visible page. An error of the program's type
// (code 7 from the default launcher folder, or one of the size check) ends
// the pass where it was raised and passes through.
void StyleMainWindow(bool uninstaller);

// Replaces the first "%s" of the widget's label by GetGameTitle() and gives
// the widget the result as its own copy. A label without "%s" (or none) is
// left alone.
void ApplyGameTitle(Fl_Widget* widget);

// Shows `path` in a path field: value, colours (gui/palette.h: cursor
// kSoftText, text and label kHintText, background kFieldBackground),
// insertion point and mark at 0 so the start of the path is in view; then
// deactivates the field.
void SetPathField(TextEdit* edit, const char* path);

// Page navigation through the page stack's next and previous (they stop at
// the ends): to the last page (additionalParamsPage) and to the first page
// (startPage).
void GoToLastPage();
void GoToFirstPage();

// Shows the installed version's row of the start page with `notice` as its
// text (hides it for an empty one).
void ShowInstalledOffer(const std::string& notice);

// Process-wide widget pointers, null until BuildMainWindow.
extern MainWindow* mainWindow;
extern WindowLabel* titleStrip;
extern Fl_Wizard* wizard;
extern ImageButton* closeButton;
extern ImageButton* minimizeButton;

extern Fl_Group* startPage;
extern ImageButton* startInstallButton;
extern Fl_Box* acceptLabel;
extern Flu_Link_Button* licenseLink;
extern TextEdit* gameDirEdit;
extern ImageButton* gameDirButton;
extern Fl_Box* installTitle;
extern Fl_Box* gameDirCaption;
extern Fl_Box* gameDirHint;
extern ImageCheckbox* acceptCheckbox;
extern Fl_Box* sizeLabel;
extern ImageButton* paramsButton;
extern Fl_Box* noSpaceIcon;
extern Fl_Box* noSpaceLabel;
extern Flu_Link_Button* rulesLink;
// The installed version's row, hidden until an install attempt finds the
// descriptor's version installed (ShowInstalledOffer): the notice (later
// what a repair found and did) and, beside it, Repair and Uninstall.
extern Fl_Box* installedNotice;
extern Flu_Link_Button* repairButton;
extern Flu_Link_Button* uninstallInstalledButton;

extern Fl_Group* installProgressPage;
extern Progress* installProgress;
extern Fl_Box* installProgressTitle;
extern Fl_Box* installStatusLabel;
extern Fl_Box* installFiguresLabel;
extern Fl_Box* connectionIcon;
extern Fl_Box* connectionLabel;
extern Fl_Box* loadingProblemLabel;
extern Fl_Box* checkConnectionLabel;
extern ImageButton* cancelButton;

extern Fl_Group* uninstallPage;
extern ImageButton* startUninstallButton;
extern Fl_Box* gamesCaption;
extern Fl_Box* removalLabel;
extern ColorBorder* gamesFrame;
extern Fl_Scroll* gamesScroll;
extern Fl_Pack* gamesList;
extern Fl_Group* selectAllGroup;
extern ImageCheckbox* selectAllCheckbox;
extern Fl_Box* selectAllLabel;
extern Fl_Box* selectionInfoLabel;

extern Fl_Group* uninstallProgressPage;
extern Progress* uninstallProgress;
extern Fl_Box* uninstallStatusLabel;

extern Fl_Group* additionalParamsPage;
extern Fl_Box* launcherDirCaption;
extern Fl_Box* launcherDirHint;
extern TextEdit* launcherDirEdit;
extern ImageButton* launcherDirButton;
extern ImageCheckbox* launcherLinkCheckbox;
extern ImageCheckbox* gameLinkCheckbox;
extern ImageCheckbox* autoPlayCheckbox;
extern Fl_Box* launcherLinkLabel;
extern Fl_Box* gameLinkLabel;
extern Fl_Box* autoPlayLabel;
extern ImageButton* returnButton;

namespace internal {
// The styling pass for a build of game `game_id` (StyleMainWindow uses
// kGameId); for tests of the game-specific step.
void StyleMainWindowFor(bool uninstaller, const char* game_id);
}  // namespace internal

}  // namespace lzelvo_setup
