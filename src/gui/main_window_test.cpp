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
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/build_constants.h"
#include "gui/accessible_page.h"
#include "gui/flu_button.h"
#include "gui/focus_mark.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/install_progress_page.h"
#include "gui/main_window.h"
#include "gui/options_page.h"
#include "gui/progress.h"
#include "gui/start_page.h"
#include "gui/text_edit.h"
#include "gui/uninstall_pages.h"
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
      // Room for the window at 200 %.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten",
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

// Delivers one key press to `window` the way the toolkit delivers the X
// server's: to the focused widget and its parents, then as a shortcut.
void PressKey(Fl_Window* window, int key, int state = 0) {
  static char text[2] = "";
  text[0] = (key >= ' ' && key < 0x7F) ? static_cast<char>(key)
            : key == FL_Tab            ? '\t'
            : key == FL_Enter          ? '\r'
                                       : '\0';
  Fl::e_keysym = key;
  Fl::e_state = state;
  Fl::e_text = text;
  Fl::e_length = text[0] ? 1 : 0;
  Fl::handle(FL_KEYBOARD, window);
  Fl::e_keysym = 0;
  Fl::e_state = 0;
}

// Whether the screen row y from x to x + w shows the focus mark's colour.
bool MarkColourIn(int x, int y, int w) {
  XImage* image =
      XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, w, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int i = 0; i < w && !found; ++i) found = (XGetPixel(image, i, 0) & 0xFFFFFF) == 0xD8D8D8;
  XDestroyImage(image);
  return found;
}

class MainWindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    env_.Set("DISPLAY", xvfb_.display());
    // The toolkit reads the scale when it opens the display (the window's
    // constructor does).
    if (const char* factor = ScalingFactor()) env_.Set("FLTK_SCALING_FACTOR", factor);
    PrepareServer();
    Build();
  }

  // The scale the window is shown at, as the toolkit's FLTK_SCALING_FACTOR
  // (on top of the X server's Xft.dpi, which Xvfb leaves unset); null: 100 %.
  virtual const char* ScalingFactor() const { return nullptr; }
  // Settings of the X server made before the toolkit connects to it.
  virtual void PrepareServer() {}

  // A new window with the fixture's actions: the size check counts its
  // runs and writes a size.
  void Build() {
    window_ = new MainWindow();
    WindowActions actions;
    actions.update_game_size = [this] {
      ++size_checks_;
      window_->start->size_label->copy_label("2.93 GB  |");
    };
    window_->SetActions(actions);
  }

  void TearDown() override {
    if (window_) {
      window_->hide();
      delete window_;
      window_ = nullptr;
    }
  }

  void ShowWindow() {
    // The pointer starts in the middle of the screen, over the window; park it
    // in a corner so no widget starts under the mouse.
    fl_open_display();
    XWarpPointer(fl_display, 0, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, 2, 2);
    XSync(fl_display, False);
    window_->end();
    window_->show();
    Settle();
  }

  // The install progress page as the flow shows it with the connection lost.
  void ShowConnectionLost() {
    window_->ShowPage(window_->install_progress);
    window_->install_progress->connection_label->label(
        TextTable::Get(TextConnectionProblem).c_str());
    for (Fl_Widget* w :
         {static_cast<Fl_Widget*>(window_->install_progress->connection_icon),
          static_cast<Fl_Widget*>(window_->install_progress->connection_label),
          static_cast<Fl_Widget*>(window_->install_progress->loading_problem_label),
          static_cast<Fl_Widget*>(window_->install_progress->check_connection_label)}) {
      w->show();
    }
  }

  // A new window in `language` ("EN", "RU"; the test puts the build's
  // language back), styled and shown.
  void ShowInLanguage(const char* language) {
    internal::SetBuildLanguageForTesting(language);
    if (window_) {
      window_->hide();
      delete window_;
      // SetUp's window was left open for more widgets: nothing is current.
      Fl_Group::current(nullptr);
    }
    Build();
    StyleMainWindow(*window_, false);
    ShowWindow();
  }

  // Saves the window's area of the screen (in its pixels) as
  // screenshots/<name>.png.
  void Screenshot(const std::string& name) {
    Settle();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(fl_display, fl_xid(window_), RootWindow(fl_display, fl_screen), 0, 0, &x,
                          &y, &child);
    XWindowAttributes size;
    XGetWindowAttributes(fl_display, fl_xid(window_), &size);
    const std::string file = std::string(LZ_SCREENSHOT_DIR) + "/" + name + ".png";
    const std::string command =
        "mkdir -p \"$(dirname '" + file + "')\" && import -display " + xvfb_.display() +
        " -window root -crop " + std::to_string(size.width) + "x" + std::to_string(size.height) +
        "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage '" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  Xvfb xvfb_;
  test_support::ScopedTestEnv env_;
  MainWindow* window_ = nullptr;
  int size_checks_ = 0;
};

TEST_F(MainWindowScreenTest, InstallModeOpensOnStartPageReadyToInstall) {
  StyleMainWindow(*window_, false);
  ShowWindow();

  EXPECT_EQ(window_->VisiblePage(), window_->start);
  EXPECT_EQ(size_checks_, 1);
  for (ImageCheckbox* box :
       {window_->start->accept_checkbox, window_->options->launcher_link_checkbox,
        window_->options->game_link_checkbox, window_->options->auto_play_checkbox}) {
    EXPECT_EQ(box->value(), 1);
    EXPECT_TRUE(box->active());
  }
  EXPECT_TRUE(window_->start->install_button->active());
  EXPECT_FALSE(window_->start->rules_link->visible());
  EXPECT_FALSE(window_->start->no_space_label->visible());
  struct Field {
    TextEdit* edit;
    std::string expected;
  };
  for (const Field& f : {Field{window_->start->game_dir_edit, GetDefaultGamesDir()},
                         Field{window_->options->launcher_dir_edit, GetDefaultLauncherDir()}}) {
    EXPECT_FALSE(f.edit->active());
    EXPECT_EQ(std::string(f.edit->value()), f.expected);
    EXPECT_EQ(f.edit->insert_position(), 0) << "the start of the path is in view";
  }
  const std::string title = std::string("Installing ") + GetGameTitle();
  EXPECT_EQ(std::string(window_->start->title->label()), title);
  EXPECT_EQ(std::string(window_->install_progress->title->label()), title);
  EXPECT_EQ(std::string(window_->xclass()), title + " " + kSetupVersion);
  EXPECT_EQ(window_->w(), 692);
  EXPECT_EQ(window_->h(), 423);
  EXPECT_STREQ(fl_yes, "Yes");
  EXPECT_STREQ(fl_no, "Cancel");

  // Rounded outline: the corner pixels show the (black) root window, the
  // pixels just inside show the window's own colours.
  const int x = window_->x(), y = window_->y();
  EXPECT_EQ(ScreenPixel(x, y), 0u);
  EXPECT_EQ(ScreenPixel(x + 691, y), 0u);
  EXPECT_EQ(ScreenPixel(x + 691, y + 422), 0u);
  EXPECT_EQ(ScreenPixel(x + 680, y + 415), 0x27273Fu);
  // Text is drawn anti-aliased: the title has many shades, not two.
  EXPECT_GT(ColoursIn(x + 300, y + 41, 300, 25), 8u);
  Screenshot("start");

  window_->start->options_button->do_callback();
  EXPECT_EQ(window_->VisiblePage(), window_->options);
  Screenshot("extra_parameters");
  window_->options->return_button->do_callback();
  EXPECT_EQ(window_->VisiblePage(), window_->start);

  // The install progress page as the flow shows it with the connection lost.
  window_->install_progress->bar->value(42);
  window_->install_progress->status_label->copy_label(
      FillPercent(TextTable::Get(TextInstall), 42).c_str());
  ShowConnectionLost();
  Screenshot("install_progress");
}

// The installed version's row: hidden at first; the notice with Repair and
// Uninstall beside it, then what a repair found; in both languages.
TEST_F(MainWindowScreenTest, InstalledVersionRowOffersRepair) {
  for (const char* language : {"EN", "RU"}) {
    SCOPED_TRACE(language);
    ShowInLanguage(language);
    EXPECT_FALSE(window_->start->installed_notice->visible());
    EXPECT_FALSE(window_->start->repair_button->visible());
    window_->start->ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
    EXPECT_TRUE(window_->start->installed_notice->visible());
    EXPECT_TRUE(window_->start->repair_button->visible());
    EXPECT_TRUE(window_->start->uninstall_installed_button->visible());
    EXPECT_EQ(std::string(window_->start->repair_button->label()),
              TextTable::Get(TextRepairButton));
    Screenshot(std::string("start_installed_") + language);
    window_->start->ShowInstalledOffer(FillTexts(
        TextTable::Get(TextRepairDone), {language[0] == 'E' ? "1,204" : "1\u00a0204", "3"}));
    Screenshot(std::string("start_repaired_") + language);
    window_->start->ShowInstalledOffer("");
    EXPECT_FALSE(window_->start->installed_notice->visible());
    EXPECT_FALSE(window_->start->uninstall_installed_button->visible());
  }
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

TEST_F(MainWindowScreenTest, UncheckingAcceptanceDisablesInstallButton) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  window_->start->accept_checkbox->value(0);
  window_->start->accept_checkbox->do_callback();
  EXPECT_FALSE(window_->start->install_button->active());
  EXPECT_EQ(window_->start->install_button->deimage(), gui::ButtonDisabledImage());
  EXPECT_EQ(window_->start->install_button->labelcolor(), 0x29292900u);
  Screenshot("start_not_accepted");
  window_->start->accept_checkbox->value(1);
  window_->start->accept_checkbox->do_callback();
  EXPECT_TRUE(window_->start->install_button->active());
  EXPECT_EQ(window_->start->install_button->deimage(), gui::PrimaryButtonHoverImage());
  EXPECT_EQ(window_->start->install_button->labelcolor(), 0xFFFFFF00u);

  // While the size is measured (or when the game does not fit) the box
  // does not make Install active.
  window_->start->AllowInstall(false);
  EXPECT_FALSE(window_->start->install_button->active());
  window_->start->accept_checkbox->value(0);
  window_->start->accept_checkbox->do_callback();
  window_->start->accept_checkbox->value(1);
  window_->start->accept_checkbox->do_callback();
  EXPECT_FALSE(window_->start->install_button->active());
  window_->start->AllowInstall(true);
  EXPECT_TRUE(window_->start->install_button->active());
}

TEST_F(MainWindowScreenTest, UninstallerModeOpensOnUninstallPage) {
  StyleMainWindow(*window_, true);
  ShowWindow();
  EXPECT_EQ(window_->VisiblePage(), window_->uninstall);
  // The empty games list gives way to the text of what the removal takes.
  EXPECT_FALSE(window_->uninstall->games_caption->visible());
  EXPECT_TRUE(window_->uninstall->removal_label->visible());
  EXPECT_FALSE(window_->uninstall->games_scroll->visible());
  EXPECT_EQ(window_->uninstall->games_list->children(), 0);
  EXPECT_FALSE(window_->uninstall->select_all_group->visible());
  EXPECT_EQ(window_->uninstall->select_all_checkbox->value(), 0);
  EXPECT_EQ(size_checks_, 1) << "the size check runs in both modes";
  Screenshot("uninstall");

  window_->ShowPage(window_->uninstall_progress);
  window_->uninstall_progress->bar->value(63);
  window_->uninstall_progress->status_label->copy_label(
      FillPercent(TextTable::Get(TextUninstall), 63).c_str());
  Screenshot("uninstall_progress");
}

// The box a widget's label text takes in the window, for a label drawn
// inside its widget; false for none (no text, or drawn beside the widget).
struct TextBox {
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
};
bool LabelBox(Fl_Widget* w, const Fl_Window& window, TextBox* box) {
  const char* text = w->label();
  if (!text || !*text || w->labeltype() == FL_NO_LABEL) return false;
  const Fl_Align align = w->align();
  if ((align & 15) && !(align & FL_ALIGN_INSIDE)) return false;
  fl_font(w->labelfont(), w->labelsize());
  int lw = (align & FL_ALIGN_WRAP) ? w->w() : 0, lh = 0;
  fl_measure(text, lw, lh, 0);
  if (w->image() && (align & FL_ALIGN_IMAGE_NEXT_TO_TEXT)) lw += w->image()->w();
  int wx = w->x(), wy = w->y();
  for (Fl_Widget* p = w->parent(); p && p != &window; p = p->parent()) {
    if (p->as_window()) wx += p->x(), wy += p->y();
  }
  box->text = text;
  box->x = (align & FL_ALIGN_LEFT)    ? wx
           : (align & FL_ALIGN_RIGHT) ? wx + w->w() - lw
                                      : wx + (w->w() - lw) / 2;
  box->y = (align & FL_ALIGN_TOP)      ? wy
           : (align & FL_ALIGN_BOTTOM) ? wy + w->h() - lh
                                       : wy + (w->h() - lh) / 2;
  box->w = lw;
  box->h = lh;
  return true;
}

// Where a widget's label is cut: an empty text when all of it shows. The
// toolkit does not clip a label to its widget (unless asked to), so a label
// may run past its widget, but its text must stay inside the window.
std::string CutLabel(Fl_Widget* w, const Fl_Window& window) {
  TextBox box;
  if (!LabelBox(w, window, &box)) return "";
  std::string cut;
  if ((w->align() & FL_ALIGN_CLIP) && (box.w > w->w() || box.h > w->h())) {
    cut += " clipped by its widget";
  }
  if (box.x < 0 || box.y < 0 || box.x + box.w > window.w() || box.y + box.h > window.h()) {
    cut += " outside the window (" + std::to_string(box.x) + "," + std::to_string(box.y) + " " +
           std::to_string(box.w) + "x" + std::to_string(box.h) + ")";
  }
  return cut.empty() ? "" : "\"" + box.text + "\"" + cut;
}

// Every visible widget's label under `group`, checked with CutLabel; their
// text boxes are added to `boxes`.
void ExpectNothingCut(Fl_Group* group, const Fl_Window& window, std::vector<TextBox>* boxes) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* w = group->child(i);
    if (!w->visible()) continue;
    EXPECT_EQ(CutLabel(w, window), "");
    TextBox box;
    if (LabelBox(w, window, &box)) boxes->push_back(box);
    if (Fl_Group* g = w->as_group()) ExpectNothingCut(g, window, boxes);
  }
}

// No text of the visible page cut, and no two texts over each other.
void ExpectNothingCutOrOverlapping(const Fl_Window& window) {
  std::vector<TextBox> boxes;
  ExpectNothingCut(const_cast<Fl_Window*>(&window), window, &boxes);
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TextBox& a = boxes[i];
      const TextBox& b = boxes[j];
      const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      EXPECT_FALSE(overlap) << "\"" << a.text << "\" over \"" << b.text << "\"";
    }
  }
}

// The pages at the display scales of the parameter.
class ScaledPagesTest : public MainWindowScreenTest,
                        public ::testing::WithParamInterface<const char*> {
 protected:
  const char* ScalingFactor() const override { return GetParam(); }
};

// Every page in both languages at each scale: the window in the scale's
// pixels, no label cut by its widget or the window, and a screenshot of each
// (screenshots/pages/<percent>/<language>_<page>.png).
TEST_P(ScaledPagesTest, EveryPageInBothLanguagesShowsAllItsTexts) {
  const float scale = static_cast<float>(std::atof(GetParam()));
  const std::string percent = std::to_string(static_cast<int>(scale * 100 + 0.5f));
  for (const char* language : {"EN", "RU"}) {
    SCOPED_TRACE(language);
    ShowInLanguage(language);
    EXPECT_FLOAT_EQ(Fl::screen_scale(window_->screen_num()), scale);
    XWindowAttributes size;
    XGetWindowAttributes(fl_display, fl_xid(window_), &size);
    EXPECT_EQ(size.width, static_cast<int>(692 * scale));
    EXPECT_EQ(size.height, static_cast<int>(423 * scale));
    const std::string prefix = "pages/" + percent + "/" + language + "_";
    struct Page {
      Fl_Group* group;
      const char* name;
    };
    window_->install_progress->bar->value(42);
    window_->install_progress->status_label->copy_label(
        FillPercent(TextTable::Get(TextInstall), 42).c_str());
    window_->uninstall_progress->bar->value(63);
    window_->uninstall_progress->status_label->copy_label(
        FillPercent(TextTable::Get(TextUninstall), 63).c_str());
    for (const Page& page : {Page{window_->start, "start"}, Page{window_->options, "options"},
                             Page{window_->install_progress, "install_progress"},
                             Page{window_->uninstall, "uninstall"},
                             Page{window_->uninstall_progress, "uninstall_progress"}}) {
      SCOPED_TRACE(page.name);
      window_->ShowPage(page.group);
      ExpectNothingCutOrOverlapping(*window_);
      Screenshot(prefix + page.name);
    }
    // The rows that only some runs show: the installed version and a lost
    // connection.
    window_->ShowPage(window_->start);
    window_->start->ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
    ExpectNothingCutOrOverlapping(*window_);
    Screenshot(prefix + "start_installed");
    ShowConnectionLost();
    ExpectNothingCutOrOverlapping(*window_);
    Screenshot(prefix + "install_progress_offline");
  }
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPagesTest, ::testing::Values("1", "1.25", "1.5", "2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "Percent" +
                                  std::to_string(static_cast<int>(std::atof(info.param) * 100));
                         });

// The outline's rectangles as the X server has them: their bounding box
// and whether the top-left pixel is inside any.
struct Outline {
  int width = 0, height = 0;
  bool corner_cut = false;
};
Outline WindowOutline(Window xid) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(fl_display, xid, ShapeBounding, &count, &ordering);
  Outline outline;
  outline.corner_cut = true;
  for (int i = 0; i < count; ++i) {
    outline.width = std::max(outline.width, rects[i].x + rects[i].width);
    outline.height = std::max(outline.height, rects[i].y + rects[i].height);
    if (rects[i].x == 0 && rects[i].y == 0) outline.corner_cut = false;
  }
  if (rects) XFree(rects);
  return outline;
}

// The X server's own scale setting, the Xft.dpi resource, at 192 dpi.
class XftDpiTest : public MainWindowScreenTest {
 protected:
  void PrepareServer() override {
    Display* display = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display, nullptr);
    const char resources[] = "Xft.dpi:\t192\n";
    XChangeProperty(display, RootWindow(display, DefaultScreen(display)), XA_RESOURCE_MANAGER,
                    XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XCloseDisplay(display);
  }
};

TEST_F(XftDpiTest, WindowTakesTheServersScale) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  EXPECT_FLOAT_EQ(Fl::screen_scale(window_->screen_num()), 2.0f);
  XWindowAttributes size;
  XGetWindowAttributes(fl_display, fl_xid(window_), &size);
  EXPECT_EQ(size.width, 1384);
  EXPECT_EQ(size.height, 846);
}

// When the screen's scale changes (the toolkit does so when the window moves
// to a screen of another scale, or the setting changes), the window grows to
// the new pixels and its rounded outline is made again to match; a screen
// reader is given the controls' places in the new pixels.
TEST_F(MainWindowScreenTest, OutlineFollowsAChangeOfTheScreensScale) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  AccessibleWindow reader(*window_);
  auto install_node = [&] {
    const AccessibleWidgets seen = reader.Snapshot();
    for (std::size_t i = 0; i < seen.widgets.size(); ++i) {
      if (seen.widgets[i] == window_->start->install_button) return seen.nodes[i];
    }
    ADD_FAILURE() << "Install is not listed";
    return AccessibleNode{};
  };
  const Fl_Widget& install = *window_->start->install_button;
  AccessibleNode node = install_node();
  EXPECT_EQ(std::vector<int>({node.x, node.y, node.w, node.h}),
            std::vector<int>({install.x(), install.y(), install.w(), install.h()}));
  Outline outline = WindowOutline(fl_xid(window_));
  EXPECT_EQ(outline.width, 692);
  EXPECT_EQ(outline.height, 423);
  EXPECT_TRUE(outline.corner_cut);

  Fl::screen_scale(window_->screen_num(), 2.0f);
  Settle();
  XWindowAttributes size;
  XGetWindowAttributes(fl_display, fl_xid(window_), &size);
  EXPECT_EQ(size.width, 1384);
  EXPECT_EQ(size.height, 846);
  outline = WindowOutline(fl_xid(window_));
  EXPECT_EQ(outline.width, 1384);
  EXPECT_EQ(outline.height, 846);
  EXPECT_TRUE(outline.corner_cut);
  node = install_node();
  EXPECT_EQ(std::vector<int>({node.x, node.y, node.w, node.h}),
            std::vector<int>({2 * install.x(), 2 * install.y(), 2 * install.w(), 2 * install.h()}));
  Screenshot("rescaled_200");
}

TEST_F(MainWindowScreenTest, MoravelBuildStartsWithAutoPlayOff) {
  internal::StyleMainWindowFor(*window_, false, "Moravel");
  EXPECT_EQ(window_->options->auto_play_checkbox->value(), 0);
  EXPECT_FALSE(window_->options->auto_play_checkbox->active());
  EXPECT_EQ(window_->options->auto_play_label->labelcolor(), 0x63618200u);
  EXPECT_EQ(window_->options->launcher_link_checkbox->value(), 1);
}

TEST_F(MainWindowScreenTest, DragStripMovesWindowButCloseButtonDoesNot) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  const int x0 = window_->x(), y0 = window_->y();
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
  EXPECT_EQ(window_->x(), x0 + 50);
  EXPECT_EQ(window_->y(), y0);

  int exits = 0;
  WindowActions actions;
  actions.exit = [&] { ++exits; };
  window_->SetActions(actions);
  const int x1 = window_->x();
  drag(x1 + 671, y0 + 14, 50);
  EXPECT_EQ(window_->x(), x1);
  EXPECT_EQ(exits, 0) << "releasing outside the close button is no click";
}

TEST_F(MainWindowScreenTest, ChangeButtonsChooseTheFolderOfTheirOwnField) {
  std::vector<TextEdit*> chosen;
  WindowActions actions;
  actions.choose_dir = [&](TextEdit* field) { chosen.push_back(field); };
  window_->SetActions(actions);
  StyleMainWindow(*window_, false);
  window_->start->game_dir_button->do_callback();
  window_->options->launcher_dir_button->do_callback();
  EXPECT_EQ(chosen, (std::vector<TextEdit*>{window_->start->game_dir_edit,
                                            window_->options->launcher_dir_edit}));
  // Each field shows its path up to its button.
  EXPECT_EQ(window_->start->game_dir_edit->visibleWidth(),
            window_->start->game_dir_button->x() - window_->start->game_dir_edit->x() - 4);
}

TEST_F(MainWindowScreenTest, EscapeClosesWindowWithoutQuestion) {
  int exits = 0;
  WindowActions actions;
  actions.exit = [&] { ++exits; };
  window_->SetActions(actions);
  StyleMainWindow(*window_, false);
  ShowWindow();
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  // Over the artwork, where no widget takes the keyboard.
  std::system((d + "mousemove " + std::to_string(window_->x() + 100) + " " +
               std::to_string(window_->y() + 200) + " key Escape")
                  .c_str());
  Settle();
  EXPECT_FALSE(window_->shown());
  EXPECT_EQ(exits, 0);
}

TEST_F(MainWindowScreenTest, PictureButtonsShowHoverLookUnderTheMouse) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  auto move = [&](int x, int y) {
    std::system((d + "mousemove " + std::to_string(window_->x() + x) + " " +
                 std::to_string(window_->y() + y))
                    .c_str());
    Settle();
  };
  move(440, 380);
  move(450, 383);
  EXPECT_EQ(window_->start->install_button->image(), gui::PrimaryButtonHoverImage());
  Screenshot("start_install_hover");
  move(100, 200);
  EXPECT_EQ(window_->start->install_button->image(), gui::PrimaryButtonImage());

  window_->ShowPage(window_->install_progress);
  Settle();
  move(440, 380);
  move(450, 383);
  EXPECT_EQ(window_->install_progress->cancel_button->image(), gui::SecondaryButtonHoverImage());
  EXPECT_EQ(window_->install_progress->cancel_button->labelcolor(), 0xFFFFFF00u);
  Screenshot("install_progress_cancel_hover");
  move(100, 200);
  EXPECT_EQ(window_->install_progress->cancel_button->image(), gui::SecondaryButtonImage());
  EXPECT_EQ(window_->install_progress->cancel_button->labelcolor(), 0x837FFF00u);
}

TEST_F(MainWindowScreenTest, EmbeddedFontsAreRegisteredForThisProcess) {
  StyleMainWindow(*window_, false);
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
  StyleMainWindow(*window_, false);
  ShowWindow();
  const int x = window_->x(), y = window_->y();
  EXPECT_FALSE(window_->start->license_link->hovering());
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  // The link follows "I accept" by its measured width.
  const int over_link = window_->start->license_link->x() + 12;
  EXPECT_GT(window_->start->license_link->x(), window_->start->accept_label->x() + 20);
  std::system(
      (d + "mousemove " + std::to_string(x + over_link) + " " + std::to_string(y + 333)).c_str());
  Settle();
  std::system((d + "mousemove " + std::to_string(x + over_link + 2) + " " + std::to_string(y + 333))
                  .c_str());
  Settle();
  EXPECT_TRUE(window_->start->license_link->hovering());
  Screenshot("start_link_hover");
  std::system((d + "mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 200)).c_str());
  Settle();
  EXPECT_FALSE(window_->start->license_link->hovering());
}

// Tab from no focus runs through each page's controls in reading order, then
// the title strip's minimise and close buttons, and around again; Shift+Tab
// runs the same way back. Nothing hidden or inactive is a stop; a resting
// path field is, and is editable while it has the focus.
TEST_F(MainWindowScreenTest, TabVisitsEveryControlOfEachPageInReadingOrder) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  StartPage* start = window_->start;
  OptionsPage* options = window_->options;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Fl_Group* page;
    std::vector<Fl_Widget*> stops;
  };
  const std::vector<Fl_Widget*> title = {window_->minimize_button, window_->close_button};
  auto with_title = [&](std::vector<Fl_Widget*> stops) {
    stops.insert(stops.end(), title.begin(), title.end());
    return stops;
  };
  const Case cases[] = {
      {"start page", [] {}, start,
       with_title({start->game_dir_edit, start->game_dir_button, start->options_button,
                   start->accept_checkbox, start->license_link, start->install_button})},
      {"start page, installed version's row",
       [&] { start->ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice)); }, start,
       with_title({start->game_dir_edit, start->game_dir_button, start->options_button,
                   start->repair_button, start->uninstall_installed_button, start->accept_checkbox,
                   start->license_link, start->install_button})},
      {"start page, not accepted",
       [&] {
         start->ShowInstalledOffer("");
         start->accept_checkbox->value(0);
         start->accept_checkbox->do_callback();
       },
       start,
       with_title({start->game_dir_edit, start->game_dir_button, start->options_button,
                   start->accept_checkbox, start->license_link})},
      {"start page, too little space",
       [&] { start->ShowSizeLine(StartPage::SizeLine::kTooLittle, "no room"); }, start,
       with_title({start->game_dir_edit, start->game_dir_button, start->options_button,
                   start->license_link})},
      {"extra parameters", [] {}, options,
       with_title({options->launcher_dir_edit, options->launcher_dir_button,
                   options->launcher_link_checkbox, options->game_link_checkbox,
                   options->auto_play_checkbox, options->return_button})},
      {"extra parameters, no playing at the end", [&] { options->DisableAutoPlay(); }, options,
       with_title({options->launcher_dir_edit, options->launcher_dir_button,
                   options->launcher_link_checkbox, options->game_link_checkbox,
                   options->return_button})},
      {"install progress", [] {}, window_->install_progress,
       with_title({window_->install_progress->cancel_button})},
      {"uninstall", [] {}, window_->uninstall, with_title({window_->uninstall->start_button})},
      {"uninstall progress", [] {}, window_->uninstall_progress, title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->ShowPage(c.page);
    c.arrange();
    Settle();
    Fl::focus(nullptr);
    std::vector<Fl_Widget*> forward;
    for (std::size_t i = 0; i < c.stops.size() + 1; ++i) {
      PressKey(window_, FL_Tab);
      forward.push_back(Fl::focus());
      if (auto* field = dynamic_cast<TextEdit*>(Fl::focus())) {
        EXPECT_TRUE(field->active()) << "a focused field is editable";
      }
    }
    std::vector<Fl_Widget*> expected = c.stops;
    expected.push_back(c.stops.front());  // around again
    EXPECT_EQ(forward, expected);
    std::vector<Fl_Widget*> backward;
    for (std::size_t i = 0; i < c.stops.size(); ++i) {
      PressKey(window_, FL_Tab, FL_SHIFT);
      backward.push_back(Fl::focus());
    }
    std::vector<Fl_Widget*> reversed(c.stops.rbegin(), c.stops.rend());
    EXPECT_EQ(backward, reversed);
    for (TextEdit* field : {start->game_dir_edit, options->launcher_dir_edit}) {
      if (Fl::focus() != field) {
        EXPECT_FALSE(field->active()) << "a field at rest is inactive";
      }
    }
  }
}

// Space and Enter act on the focused control; Enter that no control takes
// installs from the start page while Install is active; Escape still closes
// the window.
TEST_F(MainWindowScreenTest, SpaceAndEnterActOnTheFocusedControl) {
  int installs = 0, repairs = 0;
  std::vector<TextEdit*> chosen;
  WindowActions actions;
  actions.install = [&] { ++installs; };
  actions.repair = [&] { ++repairs; };
  actions.choose_dir = [&](TextEdit* field) { chosen.push_back(field); };
  window_->SetActions(actions);
  StyleMainWindow(*window_, false);
  ShowWindow();
  StartPage* start = window_->start;
  OptionsPage* options = window_->options;
  auto focus = [&](Fl_Widget* w) {
    Fl::focus(nullptr);
    for (int i = 0; i < 20 && Fl::focus() != w; ++i) PressKey(window_, FL_Tab);
    ASSERT_EQ(Fl::focus(), w);
  };

  // The acceptance box: Space toggles it (and Install with it), Enter
  // installs.
  focus(start->accept_checkbox);
  PressKey(window_, ' ');
  EXPECT_EQ(start->accept_checkbox->value(), 0);
  EXPECT_EQ(start->accept_checkbox->image(), gui::CheckboxNormalImage());
  EXPECT_FALSE(start->install_button->active());
  PressKey(window_, FL_Enter);
  EXPECT_EQ(installs, 0) << "Install is inactive";
  PressKey(window_, ' ');
  EXPECT_EQ(start->accept_checkbox->value(), 1);
  EXPECT_TRUE(start->install_button->active());
  PressKey(window_, FL_Enter);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(start->accept_checkbox->value(), 1) << "Enter does not toggle the acceptance";

  // The folder field: typed into, Enter installs.
  focus(start->game_dir_edit);
  const std::string path = start->game_dir_edit->value();
  start->game_dir_edit->insert_position(start->game_dir_edit->size());
  PressKey(window_, 'x');
  EXPECT_EQ(std::string(start->game_dir_edit->value()), path + "x");
  PressKey(window_, FL_KP_Enter);
  EXPECT_EQ(installs, 2);

  // Buttons and links: Space or Enter presses them.
  focus(start->game_dir_button);
  PressKey(window_, ' ');
  PressKey(window_, FL_Enter);
  EXPECT_EQ(chosen, (std::vector<TextEdit*>{start->game_dir_edit, start->game_dir_edit}));
  start->ShowInstalledOffer(TextTable::Get(TextAlreadyInstalledNotice));
  focus(start->repair_button);
  PressKey(window_, FL_Enter);
  PressKey(window_, ' ');
  EXPECT_EQ(repairs, 2);
  EXPECT_EQ(installs, 2);

  // The options page and back: the page shown takes the focus itself, the
  // next Tab goes to its first control; Enter toggles its check boxes.
  focus(start->options_button);
  PressKey(window_, ' ');
  EXPECT_EQ(window_->VisiblePage(), options);
  EXPECT_EQ(Fl::focus(), options);
  PressKey(window_, FL_Tab);
  EXPECT_EQ(Fl::focus(), options->launcher_dir_edit);
  focus(options->game_link_checkbox);
  PressKey(window_, FL_Enter);
  EXPECT_EQ(options->game_link_checkbox->value(), 0);
  PressKey(window_, ' ');
  EXPECT_EQ(options->game_link_checkbox->value(), 1);
  focus(options->return_button);
  PressKey(window_, FL_Enter);
  EXPECT_EQ(window_->VisiblePage(), start);
  PressKey(window_, FL_Enter);
  EXPECT_EQ(installs, 3) << "Enter on the start page with nothing focused installs";

  focus(start->game_dir_edit);
  PressKey(window_, FL_Escape);
  Settle();
  EXPECT_FALSE(window_->shown()) << "Escape closes the window as before";
}

// The focus mark shows once a key moved the focus, and goes with a mouse
// click, which moves the focus without it. Screenshots of the marks:
// screenshots/focus_*.png.
TEST_F(MainWindowScreenTest, FocusMarkShowsOnlyWhileTheKeyboardIsUsed) {
  StyleMainWindow(*window_, false);
  ShowWindow();
  StartPage* start = window_->start;
  const std::string d = "DISPLAY=" + xvfb_.display() + " xdotool ";
  // A click on the acceptance box focuses it without a mark.
  std::system((d + "mousemove " + std::to_string(window_->x() + start->accept_checkbox->x() + 10) +
               " " + std::to_string(window_->y() + start->accept_checkbox->y() + 10) +
               " click 1 click 1")
                  .c_str());
  Settle();
  EXPECT_EQ(Fl::focus(), start->accept_checkbox);
  EXPECT_FALSE(gui::FocusMarkShown(*start->accept_checkbox));
  Screenshot("focus_none_after_click");

  const Fl_Image* picture = start->install_button->image();
  const int mark_x =
      window_->x() + start->install_button->x() + (start->install_button->w() - picture->w()) / 2;
  const int mark_y = window_->y() + start->install_button->y() +
                     (start->install_button->h() - picture->h()) / 2 - 3;
  EXPECT_FALSE(MarkColourIn(mark_x + 20, mark_y, picture->w() - 40));
  struct Shot {
    Fl_Widget* control;
    const char* name;
  };
  for (const Shot& shot :
       {Shot{start->license_link, "focus_link"}, Shot{start->install_button, "focus_install"},
        Shot{window_->minimize_button, "focus_minimize"},
        Shot{window_->close_button, "focus_close"},
        Shot{start->game_dir_edit, "focus_folder_field"},
        Shot{start->game_dir_button, "focus_folder_button"},
        Shot{start->options_button, "focus_options"},
        Shot{start->accept_checkbox, "focus_acceptance"}}) {
    PressKey(window_, FL_Tab);
    EXPECT_EQ(Fl::focus(), shot.control) << shot.name;
    EXPECT_TRUE(gui::FocusMarkShown(*shot.control)) << shot.name;
    Screenshot(shot.name);
    if (shot.control == start->install_button) {
      EXPECT_TRUE(MarkColourIn(mark_x + 20, mark_y, picture->w() - 40)) << "the outline";
    }
  }
  std::system((d + "mousemove " + std::to_string(window_->x() + 300) + " " +
               std::to_string(window_->y() + 274) + " click 1")
                  .c_str());
  Settle();
  EXPECT_FALSE(gui::KeyboardInUse()) << "a click ends the keyboard's use";
  EXPECT_EQ(window_->VisiblePage(), window_->options);
  PressKey(window_, FL_Tab);
  EXPECT_EQ(Fl::focus(), window_->options->launcher_dir_edit);
  EXPECT_TRUE(gui::FocusMarkShown(*window_->options->launcher_dir_edit));
  PressKey(window_, FL_Tab);
  PressKey(window_, FL_Tab);
  Screenshot("focus_options_checkbox");
  for (int i = 0; i < 3; ++i) PressKey(window_, FL_Tab);
  EXPECT_EQ(Fl::focus(), window_->options->return_button);
  Screenshot("focus_return");
}

// What a screen reader is told of each page: every visible control in the
// page's child order, then minimise and close, with its role and name, in
// both languages. The start page's listing is written beside the
// screenshots (accessibility_start_<language>.txt).
TEST_F(MainWindowScreenTest, ReaderListsEveryVisibleControlOfEachPage) {
  using R = AccessibleRole;
  for (const char* language : {"EN", "RU"}) {
    SCOPED_TRACE(language);
    ShowInLanguage(language);
    AccessibleWindow reader(*window_);
    struct Row {
      const Fl_Widget* widget;
      R role;
      std::string name;
    };
    auto check = [&](const std::vector<Row>& rows) {
      const AccessibleWidgets seen = reader.Snapshot();
      ASSERT_EQ(seen.nodes.size(), rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(seen.widgets[i], rows[i].widget) << i << " " << seen.nodes[i].name;
        EXPECT_STREQ(AccessibleRoleName(seen.nodes[i].role), AccessibleRoleName(rows[i].role))
            << rows[i].name;
        EXPECT_EQ(seen.nodes[i].name, rows[i].name);
      }
    };
    auto label = [](const Fl_Widget* w) { return std::string(w->label() ? w->label() : ""); };
    const std::string close = TextTable::Get(TextClose);
    const std::string minimize = TextTable::Get(TextMinimize);
    StartPage& start = *window_->start;
    check({{start.title, R::kStaticText, label(start.title)},
           {start.game_dir_caption, R::kStaticText, TextTable::Get(TextSelectCurrentGameDir)},
           {start.game_dir_hint, R::kStaticText, TextTable::Get(TextSelectDirLabel)},
           {start.game_dir_edit, R::kEditableText, TextTable::Get(TextSelectDirLabel)},
           {start.game_dir_button, R::kPushButton, TextTable::Get(TextChangeDir)},
           {start.size_label, R::kStaticText, "2.93 GB  |"},
           {start.options_button, R::kPushButton, TextTable::Get(TextAdditionalParams)},
           {start.accept_checkbox, R::kCheckBox, label(start.accept_label)},
           {start.accept_label, R::kStaticText, label(start.accept_label)},
           {start.license_link, R::kLink, TextTable::Get(TextLicense)},
           {start.install_button, R::kPushButton, label(start.install_button)},
           {window_->minimize_button, R::kPushButton, minimize},
           {window_->close_button, R::kPushButton, close}});
    AccessibleWidgets seen = reader.Snapshot();
    EXPECT_NE(label(start.title).find(GetGameTitle()), std::string::npos);
    EXPECT_TRUE(seen.nodes[7].checked);
    EXPECT_EQ(seen.nodes[3].value, start.game_dir_edit->value());
    Screenshot(std::string("reader_start_") + language);  // also makes the folder
    std::ofstream listing(std::string(LZ_SCREENSHOT_DIR) + "/accessibility_start_" + language +
                          ".txt");
    for (const AccessibleNode& n : seen.nodes) {
      listing << AccessibleRoleName(n.role) << "|" << n.name << "|" << n.value << "|"
              << (n.checked ? "checked " : "") << (n.unavailable ? "unavailable" : "") << "|"
              << n.default_action << "\n";
    }
    // Unchecked, Install is unavailable and has no action.
    start.accept_checkbox->value(0);
    start.accept_checkbox->do_callback();
    seen = reader.Snapshot();
    EXPECT_FALSE(seen.nodes[7].checked);
    EXPECT_TRUE(seen.nodes[10].unavailable);
    EXPECT_EQ(seen.nodes[10].default_action, "");
    EXPECT_EQ(seen.nodes[7].default_action, TextTable::Get(TextActionCheck));

    InstallProgressPage& progress = *window_->install_progress;
    window_->ShowPage(&progress);
    progress.Begin(TextTable::Get(TextInstallGameCenter), 200);
    progress.bar->value(91);
    check({{progress.title, R::kStaticText, label(progress.title)},
           {progress.status_label, R::kStaticText, TextTable::Get(TextInstallGameCenter)},
           {progress.bar, R::kProgressBar, ""},
           {progress.cancel_button, R::kPushButton, TextTable::Get(TextCancel)},
           {window_->minimize_button, R::kPushButton, minimize},
           {window_->close_button, R::kPushButton, close}});
    EXPECT_EQ(reader.Snapshot().nodes[2].value, "45 %");

    UninstallPage& uninstall = *window_->uninstall;
    window_->ShowPage(&uninstall);
    uninstall.removal_label->copy_label("C:\\Launcher, 1.2 GB");
    seen = reader.Snapshot();
    ASSERT_GE(seen.nodes.size(), 5u);
    EXPECT_EQ(seen.nodes[0].name, TextTable::Get(TextUninstallDescription));
    EXPECT_EQ(seen.widgets[1], uninstall.removal_label);
    EXPECT_EQ(seen.nodes[1].name, "C:\\Launcher, 1.2 GB");
    EXPECT_EQ(seen.widgets[2], uninstall.start_button);
    EXPECT_EQ(seen.nodes[2].role, R::kPushButton);
    EXPECT_EQ(seen.nodes.back().name, close);
  }
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

}  // namespace
}  // namespace lzelvo_setup
