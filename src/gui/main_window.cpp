/*
 * Builds the setup window in layers: the backdrop pictures, the title strip, an Fl_Wizard holding
 * the five pages, then the close and minimise buttons. Page switches are wired directly to
 * ShowPage. Close and Cancel go through actions_, whose reference the pages also hold. show and
 * resize redo the rounded outline whenever the window has pixels, and log a changed display scale.
 * The styling pass must run after construction and before show. It changes the look, the texts and
 * the folders, then sets the final size and runs the size check through the actions.
 */
#include "gui/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/build_constants.h"
#include "gui/accessible_page.h"
#include "gui/fonts.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/install_progress_page.h"
#include "gui/options_page.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/start_page.h"
#include "gui/text_edit.h"
#include "gui/uninstall_pages.h"
#include "gui/window_label.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

using namespace gui;

// Where a window of `size` starts to be centred on the primary screen, in the
// toolkit's units (pixels at 100 %).
int CentredOnScreen(bool vertical, int size) {
  // Example: on a screen 1920 wide starting at x 0, a window 732 wide starts at (1920 - 732) / 2 =
  // 594. A window 403 high on a screen 1200 high starts at 797 / 2 = 398 after integer division.
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_xywh(x, y, w, h, 0);
  return vertical ? y + (h - size) / 2 : x + (w - size) / 2;
}

// The toolkit's dialogs and tooltips in the window's language and look.
void StyleToolkit() {
  fl_no = TextTable::Get(TextNo).c_str();
  fl_yes = TextTable::Get(TextYes).c_str();
  fl_cancel = TextTable::Get(TextCancel).c_str();
  fl_close = TextTable::Get(TextClose).c_str();
  fl_message_title_default(TextTable::Get(TextTitle).c_str());
  // Removes the icon's box and hides it, so the toolkit's message dialogs show their text alone.
  if (Fl_Widget* icon = fl_message_icon()) {
    icon->box(FL_NO_BOX);
    icon->hide();
  }
  Fl_Tooltip::color(palette::kFieldBackground);
  Fl_Tooltip::textcolor(palette::kLightText);
  Fl_Tooltip::font(kRegular);
  Fl_Tooltip::size(13);
}

}  // namespace

MainWindow::MainWindow()
    : Fl_Double_Window(CentredOnScreen(false, 732), CentredOnScreen(true, 403), 732, 403) {
  box(FL_NO_BOX);
  color(palette::kWhite);

  // The pictures are created first so that the pages and the title strip draw over them.
  Fl_Box* background = new Fl_Box(48, 17, 595, 389);
  background->image(BackgroundImage());
  background->align(FL_ALIGN_CENTER);
  Fl_Box* side = new Fl_Box(9, 13, 182, 396);
  side->image(SplashImage());
  side->align(FL_ALIGN_CENTER);
  title_strip = new WindowLabel(0, 0, 700, 30);

  // The pages have no box, so the background pictures show through them.
  pages = new Fl_Wizard(0, 0, 708, 410);
  pages->box(FL_NO_BOX);
  start = new StartPage(actions_);
  install_progress = new InstallProgressPage(actions_);
  uninstall = new UninstallPage(actions_);
  uninstall_progress = new UninstallProgressPage();
  options = new OptionsPage(actions_);
  pages->end();
  pages->value(start);
  start->options_button->callback(
      [](Fl_Widget*, void* window) {
        auto* self = static_cast<MainWindow*>(window);
        self->ShowPage(self->options);
      },
      this);
  options->return_button->callback(
      [](Fl_Widget*, void* window) {
        auto* self = static_cast<MainWindow*>(window);
        self->ShowPage(self->start);
      },
      this);

  close_button = Button(659, 2, 25, 25, nullptr, kRegular, 14, 0, FL_ALIGN_CENTER, CloseImage(),
                        CloseHoverImage());
  close_button->callback(
      [](Fl_Widget*, void* window) {
        // The action is read at click time, so a later SetActions takes effect; an empty exit does
        // nothing.
        const auto& exit = static_cast<MainWindow*>(window)->actions_.exit;
        if (exit) exit();
      },
      this);
  minimize_button = Button(625, 2, 25, 25, nullptr, kRegular, 14, 0, FL_ALIGN_CENTER,
                           MinimizeImage(), MinimizeHoverImage());
  minimize_button->callback(
      [](Fl_Widget*, void* window) { static_cast<MainWindow*>(window)->iconize(); }, this);
  insert(*minimize_button, close_button);  // reading (and Tab) order: minimise, then close
  // What a screen reader calls the two picture buttons.
  close_button->tooltip(TextTable::Get(TextClose).c_str());
  minimize_button->tooltip(TextTable::Get(TextMinimize).c_str());
}

MainWindow::~MainWindow() = default;

void MainWindow::show() {
  // Only a window with no system window yet is prepared; showing an already shown window skips
  // this step.
  if (!shown()) PrepareBorderlessWindow(*this);
  Fl_Double_Window::show();
  LogScale();
  ApplyRoundedShape(*this, 692, 423, 12);
  // The accessibility object is made once and reused; it is attached again on every show.
  if (!accessible_) accessible_ = std::make_unique<AccessibleWindow>(*this);
  accessible_->Attach();
}

void MainWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  // Before the first show there is no window to shape, so the styling pass's resize stops here.
  // The shape is applied in show instead.
  if (!shown()) return;
  // The toolkit resizes the window when its screen's scale changes (moved to
  // another screen, or the scale changed): the outline follows.
  LogScale();
  ApplyRoundedShape(*this, 692, 423, 12);
}

void MainWindow::LogScale() {
  const float scale = Fl::screen_scale(screen_num());
  // An exact comparison: scale_ starts at 0, so the first call logs any nonzero scale.
  if (scale == scale_) return;
  scale_ = scale;
  char text[16];
  // For example, a scale of 1.25 is written as "1.25".
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(scale));
  sentry().breadcrumb_writer("Main")
      << "Window: display scale " << text << " on screen " << screen_num();
}

void MainWindow::SetActions(WindowActions actions) { actions_ = std::move(actions); }

void MainWindow::ShowPage(Fl_Group* page) { pages->value(page); }

// The cast assumes the wizard holds only the page groups added in the constructor.
Fl_Group* MainWindow::VisiblePage() const { return static_cast<Fl_Group*>(pages->value()); }

void StyleMainWindow(MainWindow& window, bool uninstaller) {
  internal::StyleMainWindowFor(window, uninstaller, kGameId);
}

void internal::StyleMainWindowFor(MainWindow& window, bool uninstaller, const char* game_id) {
  LoadFonts();
  // Switches to the uninstall page before any styling; the removal is described at the end of this
  // pass.
  if (uninstaller) window.ShowPage(window.uninstall);
  // Laid out after LoadFonts, because the line is measured in the loaded fonts.
  window.start->LayOutAcceptLine();
  // The folders: an error here ends the pass.
  SetPathField(window.options->launcher_dir_edit, GetDefaultLauncherDir().c_str());
  SetPathField(window.start->game_dir_edit, GetDefaultGamesDir().c_str());
  StyleToolkit();
  // The game.
  ApplyGameTitle(window.start->title);
  ApplyGameTitle(window.install_progress->title);
  ApplyGameTitle(window.options->game_link_label);
  // Only an exact match of the id turns auto play off.
  if (std::strcmp(game_id, "Moravel") == 0) window.options->DisableAutoPlay();
  // Static, so the text handed to xclass lives on after this function returns; a later pass
  // overwrites the same string.
  static std::string window_class;
  // A null title becomes an empty string, which leaves the class as " " followed by the version.
  window_class = std::string(window.start->title->label() ? window.start->title->label() : "") +
                 " " + kSetupVersion;
  window.xclass(window_class.c_str());
  SetWindowIcon(window, 101, WindowIconImage());
  // The final size; since this runs before show, resize stops after the base resize.
  window.resize(window.x(), window.y(), 692, 423);
  // Each optional action is checked for emptiness before it is called; the removal is described
  // only in uninstaller mode.
  if (window.actions().update_game_size) window.actions().update_game_size();
  if (uninstaller && window.actions().describe_removal) window.actions().describe_removal();
}

}  // namespace lzelvo_setup
