// The window on a real X server: each test starts its own Xvfb on a free
// display, builds and styles the window, checks the pages and widget states,
// and saves screenshots of the pages under the build folder
// (screenshots/*.png) for people to look at.
// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "base/build_constants.h"
#include "gui/flu_button.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/main_window.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

// An Xvfb server on the first free display, for the life of the object.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Lets the toolkit map and draw what is pending.
void Settle() {
  for (int i = 0; i < 10; ++i) Fl::wait(0.02);
  Fl::flush();
  if (fl_display) XSync(fl_display, False);
  for (int i = 0; i < 5; ++i) Fl::wait(0.02);
}

// One screen pixel as 0xRRGGBB.
unsigned long ScreenPixel(int x, int y) {
  XImage* image =
      XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// Number of different colours in a screen rectangle.
size_t ColoursIn(int x, int y, int w, int h) {
  XImage* image =
      XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, w, h, AllPlanes, ZPixmap);
  std::set<unsigned long> colours;
  if (!image) return 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) colours.insert(XGetPixel(image, i, j) & 0xFFFFFF);
  XDestroyImage(image);
  return colours.size();
}

class MainWindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    env_.Set("DISPLAY", xvfb_.display());
    WindowActions actions;
    actions.update_game_size = [this] {
      ++size_checks_;
      sizeLabel->copy_label("2.93 GB  |");
    };
    SetWindowActions(actions);
    BuildMainWindow();
  }

  void TearDown() override {
    if (mainWindow) {
      mainWindow->hide();
      delete mainWindow;
      mainWindow = nullptr;
    }
    SetWindowActions({});
  }

  void ShowWindow() {
    // The pointer starts in the middle of the screen, over the window; park it
    // in a corner so no widget starts under the mouse.
    fl_open_display();
    XWarpPointer(fl_display, 0, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, 2, 2);
    XSync(fl_display, False);
    mainWindow->end();
    mainWindow->show();
    Settle();
  }

  // Saves the window's area of the screen as screenshots/<name>.png.
  void Screenshot(const std::string& name) {
    Settle();
    const std::string dir = LZ_SCREENSHOT_DIR;
    const std::string command = "mkdir -p '" + dir + "' && import -display " + xvfb_.display() +
                                " -window root -crop 692x423+" + std::to_string(mainWindow->x()) +
                                "+" + std::to_string(mainWindow->y()) + " +repage '" + dir + "/" +
                                name + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  Xvfb xvfb_;
  test_support::ScopedTestEnv env_;
  int size_checks_ = 0;
};

TEST_F(MainWindowScreenTest, InstallModeOpensOnStartPageReadyToInstall) {
  StyleMainWindow(false);
  ShowWindow();

  EXPECT_EQ(wizard->value(), startPage);
  EXPECT_EQ(size_checks_, 1);
  for (ImageCheckbox* box :
       {acceptCheckbox, launcherLinkCheckbox, gameLinkCheckbox, autoPlayCheckbox}) {
    EXPECT_EQ(box->value(), 1);
    EXPECT_TRUE(box->active());
  }
  EXPECT_TRUE(startInstallButton->active());
  EXPECT_FALSE(rulesLink->visible());
  EXPECT_FALSE(noSpaceLabel->visible());
  struct Field {
    TextEdit* edit;
    std::string expected;
  };
  for (const Field& f : {Field{gameDirEdit, GetDefaultGamesDir()},
                         Field{launcherDirEdit, GetDefaultLauncherDir()}}) {
    EXPECT_FALSE(f.edit->active());
    EXPECT_EQ(std::string(f.edit->value()), f.expected);
    EXPECT_EQ(f.edit->position(), 0) << "the start of the path is in view";
  }
  const std::string title = std::string("Installing ") + GetGameTitle();
  EXPECT_EQ(std::string(installTitle->label()), title);
  EXPECT_EQ(std::string(installProgressTitle->label()), title);
  EXPECT_EQ(std::string(mainWindow->xclass()), title + " " + kSetupVersion);
  EXPECT_EQ(mainWindow->w(), 692);
  EXPECT_EQ(mainWindow->h(), 423);
  EXPECT_STREQ(fl_yes, "Yes");
  EXPECT_STREQ(fl_no, "Cancel");

  // Rounded outline: the corner pixels show the (black) root window, the
  // pixels just inside show the window's own colours.
  const int x = mainWindow->x(), y = mainWindow->y();
  EXPECT_EQ(ScreenPixel(x, y), 0u);
  EXPECT_EQ(ScreenPixel(x + 691, y), 0u);
  EXPECT_EQ(ScreenPixel(x + 691, y + 422), 0u);
  EXPECT_EQ(ScreenPixel(x + 680, y + 415), 0x27273Fu);
  // Text is drawn anti-aliased: the title has many shades, not two.
  EXPECT_GT(ColoursIn(x + 300, y + 41, 300, 25), 8u);
  Screenshot("start");

  GoToLastPage();
  EXPECT_EQ(wizard->value(), additionalParamsPage);
  GoToLastPage();
  EXPECT_EQ(wizard->value(), additionalParamsPage) << "next stops at the last page";
  Screenshot("extra_parameters");
  GoToFirstPage();
  EXPECT_EQ(wizard->value(), startPage);

  // The install progress page as the flow shows it with the connection lost.
  wizard->value(installProgressPage);
  installProgress->value(42);
  installStatusLabel->copy_label(FillPercent(TextTable::Get(TextInstall), 42).c_str());
  connectionLabel->label(TextTable::Get("TextConnectionProblem"));
  for (Fl_Widget* w :
       {static_cast<Fl_Widget*>(connectionIcon), static_cast<Fl_Widget*>(connectionLabel),
        static_cast<Fl_Widget*>(loadingProblemLabel),
        static_cast<Fl_Widget*>(checkConnectionLabel)}) {
    w->show();
  }
  Screenshot("install_progress");
}

// The installed version's row: hidden at first; the notice with Repair and
// Uninstall beside it, then what a repair found; in both languages.
TEST_F(MainWindowScreenTest, InstalledVersionRowOffersRepair) {
  for (const char* language : {"EN", "RU"}) {
    SCOPED_TRACE(language);
    internal::SetBuildLanguageForTesting(language);
    if (mainWindow) {
      mainWindow->hide();
      delete mainWindow;
      // SetUp's window was left open for more widgets: nothing is current.
      Fl_Group::current(nullptr);
    }
    BuildMainWindow();
    StyleMainWindow(false);
    ShowWindow();
    EXPECT_FALSE(installedNotice->visible());
    EXPECT_FALSE(repairButton->visible());
    ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
    EXPECT_TRUE(installedNotice->visible());
    EXPECT_TRUE(repairButton->visible());
    EXPECT_TRUE(uninstallInstalledButton->visible());
    EXPECT_EQ(std::string(repairButton->label()), TextTable::Get(TextRepairButton));
    Screenshot(std::string("start_installed_") + language);
    ShowInstalledOffer(FillTexts(TextTable::Get(TextRepairDone),
                                 {language[0] == 'E' ? "1,204" : "1\u00a0204", "3"}));
    Screenshot(std::string("start_repaired_") + language);
    ShowInstalledOffer("");
    EXPECT_FALSE(installedNotice->visible());
    EXPECT_FALSE(uninstallInstalledButton->visible());
  }
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

TEST_F(MainWindowScreenTest, UncheckingAcceptanceDisablesInstallButton) {
  StyleMainWindow(false);
  ShowWindow();
  acceptCheckbox->value(0);
  acceptCheckbox->do_callback();
  EXPECT_FALSE(startInstallButton->active());
  EXPECT_EQ(startInstallButton->deimage(), gui::ButtonDisabledImage());
  EXPECT_EQ(startInstallButton->labelcolor(), 0x29292900u);
  Screenshot("start_not_accepted");
  acceptCheckbox->value(1);
  acceptCheckbox->do_callback();
  EXPECT_TRUE(startInstallButton->active());
  EXPECT_EQ(startInstallButton->deimage(), gui::PrimaryButtonHoverImage());
  EXPECT_EQ(startInstallButton->labelcolor(), 0xFFFFFF00u);
}

TEST_F(MainWindowScreenTest, UninstallerModeOpensOnUninstallPage) {
  StyleMainWindow(true);
  ShowWindow();
  EXPECT_EQ(wizard->value(), uninstallPage);
  // The empty games list gives way to the text of what the removal takes.
  EXPECT_FALSE(gamesCaption->visible());
  EXPECT_TRUE(removalLabel->visible());
  EXPECT_FALSE(gamesScroll->visible());
  EXPECT_EQ(gamesList->children(), 0);
  EXPECT_FALSE(selectAllGroup->visible());
  EXPECT_EQ(selectAllCheckbox->value(), 0);
  EXPECT_EQ(size_checks_, 1) << "the size check runs in both modes";
  Screenshot("uninstall");

  wizard->value(uninstallProgressPage);
  uninstallProgress->value(63);
  uninstallStatusLabel->copy_label(FillPercent(TextTable::Get(TextUninstall), 63).c_str());
  Screenshot("uninstall_progress");
}

TEST_F(MainWindowScreenTest, MoravelBuildStartsWithAutoPlayOff) {
  internal::StyleMainWindowFor(false, "Moravel");
  EXPECT_EQ(autoPlayCheckbox->value(), 0);
  EXPECT_FALSE(autoPlayCheckbox->active());
  EXPECT_EQ(autoPlayLabel->labelcolor(), 0x63618200u);
  EXPECT_EQ(launcherLinkCheckbox->value(), 1);
}

TEST_F(MainWindowScreenTest, DragStripMovesWindowButCloseButtonDoesNot) {
  StyleMainWindow(false);
  ShowWindow();
  const int x0 = mainWindow->x(), y0 = mainWindow->y();
  auto drag = [&](int from_x, int from_y, int dx) {
    const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
    std::system((d + "mousemove " + std::to_string(from_x) + " " + std::to_string(from_y)).c_str());
    Settle();
    std::system((d + "mousedown 1").c_str());
    Settle();
    for (int step = 1; step <= 5; ++step) {
      std::system(
          (d + "mousemove " + std::to_string(from_x + dx * step / 5) + " " + std::to_string(from_y))
              .c_str());
      Settle();
    }
    std::system((d + "mouseup 1").c_str());
    Settle();
  };
  drag(x0 + 300, y0 + 12, 50);
  EXPECT_EQ(mainWindow->x(), x0 + 50);
  EXPECT_EQ(mainWindow->y(), y0);

  int exits = 0;
  WindowActions actions;
  actions.exit = [&] { ++exits; };
  SetWindowActions(actions);
  const int x1 = mainWindow->x();
  drag(x1 + 671, y0 + 14, 50);
  EXPECT_EQ(mainWindow->x(), x1);
  EXPECT_EQ(exits, 0) << "releasing outside the close button is no click";
}

TEST_F(MainWindowScreenTest, EscapeClosesWindowWithoutQuestion) {
  int exits = 0;
  WindowActions actions;
  actions.exit = [&] { ++exits; };
  SetWindowActions(actions);
  StyleMainWindow(false);
  ShowWindow();
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  // Over the artwork, where no widget takes the keyboard.
  std::system((d + "mousemove " + std::to_string(mainWindow->x() + 100) + " " +
               std::to_string(mainWindow->y() + 200) + " key Escape")
                  .c_str());
  Settle();
  EXPECT_FALSE(mainWindow->shown());
  EXPECT_EQ(exits, 0);
}

TEST_F(MainWindowScreenTest, PictureButtonsShowHoverLookUnderTheMouse) {
  StyleMainWindow(false);
  ShowWindow();
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  auto move = [&](int x, int y) {
    std::system((d + "mousemove " + std::to_string(mainWindow->x() + x) + " " +
                 std::to_string(mainWindow->y() + y))
                    .c_str());
    Settle();
  };
  move(440, 380);
  move(450, 383);
  EXPECT_EQ(startInstallButton->image(), gui::PrimaryButtonHoverImage());
  Screenshot("start_install_hover");
  move(100, 200);
  EXPECT_EQ(startInstallButton->image(), gui::PrimaryButtonImage());

  wizard->value(installProgressPage);
  Settle();
  move(440, 380);
  move(450, 383);
  EXPECT_EQ(cancelButton->image(), gui::SecondaryButtonHoverImage());
  EXPECT_EQ(cancelButton->labelcolor(), 0xFFFFFF00u);
  Screenshot("install_progress_cancel_hover");
  move(100, 200);
  EXPECT_EQ(cancelButton->image(), gui::SecondaryButtonImage());
  EXPECT_EQ(cancelButton->labelcolor(), 0x837FFF00u);
}

TEST_F(MainWindowScreenTest, EmbeddedFontsAreRegisteredForThisProcess) {
  StyleMainWindow(false);
  FcFontSet* fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  ASSERT_NE(fonts, nullptr);
  std::set<std::string> families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
         ++n) {
      families.insert(reinterpret_cast<const char*>(family));
    }
  }
  EXPECT_TRUE(families.count("Roboto"));
  EXPECT_TRUE(families.count("Roboto Medium"));
  EXPECT_STREQ(Fl::get_font(0), "Roboto");
  EXPECT_STREQ(Fl::get_font(1), "Roboto Medium");
}

TEST_F(MainWindowScreenTest, LinkIsUnderlinedAndRecolouredOnlyUnderTheMouse) {
  StyleMainWindow(false);
  ShowWindow();
  const int x = mainWindow->x(), y = mainWindow->y();
  EXPECT_FALSE(licenseLink->hovering());
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  // The link follows "I accept" by its measured width.
  const int over_link = licenseLink->x() + 12;
  EXPECT_GT(licenseLink->x(), acceptLabel->x() + 20);
  std::system(
      (d + "mousemove " + std::to_string(x + over_link) + " " + std::to_string(y + 333)).c_str());
  Settle();
  std::system((d + "mousemove " + std::to_string(x + over_link + 2) + " " + std::to_string(y + 333))
                  .c_str());
  Settle();
  EXPECT_TRUE(licenseLink->hovering());
  Screenshot("start_link_hover");
  std::system((d + "mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 200)).c_str());
  Settle();
  EXPECT_FALSE(licenseLink->hovering());
}

}  // namespace
}  // namespace lzelvo_setup
