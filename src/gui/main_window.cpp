#include "gui/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Wizard.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <cstring>
#include <string>
#include <utility>

#include "base/build_constants.h"
#include "gui/flu_button.h"
#include "gui/fonts.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "gui/window_label.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "texts/texts.h"

namespace lzelvo_setup {

MainWindow* mainWindow = nullptr;
WindowLabel* titleStrip = nullptr;
Fl_Wizard* wizard = nullptr;
ImageButton* closeButton = nullptr;
ImageButton* minimizeButton = nullptr;

Fl_Group* startPage = nullptr;
ImageButton* startInstallButton = nullptr;
Fl_Box* acceptLabel = nullptr;
Flu_Link_Button* licenseLink = nullptr;
TextEdit* gameDirEdit = nullptr;
ImageButton* gameDirButton = nullptr;
Fl_Box* installTitle = nullptr;
Fl_Box* gameDirCaption = nullptr;
Fl_Box* gameDirHint = nullptr;
ImageCheckbox* acceptCheckbox = nullptr;
Fl_Box* sizeLabel = nullptr;
ImageButton* paramsButton = nullptr;
Fl_Box* noSpaceIcon = nullptr;
Fl_Box* noSpaceLabel = nullptr;
Flu_Link_Button* rulesLink = nullptr;
Fl_Box* installedNotice = nullptr;
Flu_Link_Button* repairButton = nullptr;
Flu_Link_Button* uninstallInstalledButton = nullptr;

Fl_Group* installProgressPage = nullptr;
Progress* installProgress = nullptr;
Fl_Box* installProgressTitle = nullptr;
Fl_Box* installStatusLabel = nullptr;
Fl_Box* installFiguresLabel = nullptr;
Fl_Box* connectionIcon = nullptr;
Fl_Box* connectionLabel = nullptr;
Fl_Box* loadingProblemLabel = nullptr;
Fl_Box* checkConnectionLabel = nullptr;
ImageButton* cancelButton = nullptr;

Fl_Group* uninstallPage = nullptr;
ImageButton* startUninstallButton = nullptr;
Fl_Box* gamesCaption = nullptr;
Fl_Box* removalLabel = nullptr;
ColorBorder* gamesFrame = nullptr;
Fl_Scroll* gamesScroll = nullptr;
Fl_Pack* gamesList = nullptr;
Fl_Group* selectAllGroup = nullptr;
ImageCheckbox* selectAllCheckbox = nullptr;
Fl_Box* selectAllLabel = nullptr;
Fl_Box* selectionInfoLabel = nullptr;

Fl_Group* uninstallProgressPage = nullptr;
Progress* uninstallProgress = nullptr;
Fl_Box* uninstallStatusLabel = nullptr;

Fl_Group* additionalParamsPage = nullptr;
Fl_Box* launcherDirCaption = nullptr;
Fl_Box* launcherDirHint = nullptr;
TextEdit* launcherDirEdit = nullptr;
ImageButton* launcherDirButton = nullptr;
ImageCheckbox* launcherLinkCheckbox = nullptr;
ImageCheckbox* gameLinkCheckbox = nullptr;
ImageCheckbox* autoPlayCheckbox = nullptr;
Fl_Box* launcherLinkLabel = nullptr;
Fl_Box* gameLinkLabel = nullptr;
Fl_Box* autoPlayLabel = nullptr;
ImageButton* returnButton = nullptr;

namespace {

// Unnamed widgets the styling pass colours.
Fl_Box* barBox = nullptr;
ColorBorder* barFrame = nullptr;

WindowActions& Actions() {
  static WindowActions actions;
  return actions;
}

constexpr Fl_Font kRegular = 0;  // "Roboto"
constexpr Fl_Font kMedium = 1;   // "Roboto Medium"

constexpr Fl_Align kLeftInside = FL_ALIGN_LEFT | FL_ALIGN_INSIDE;                 // 20
constexpr Fl_Align kRightInside = FL_ALIGN_RIGHT | FL_ALIGN_INSIDE;               // 24
constexpr Fl_Align kBackdrop = FL_ALIGN_IMAGE_BACKDROP;                           // 512
constexpr Fl_Align kBackdropInside = FL_ALIGN_IMAGE_BACKDROP | FL_ALIGN_INSIDE;   // 528
constexpr Fl_Align kBackdropLeftInside = FL_ALIGN_IMAGE_BACKDROP | kLeftInside;   // 532
constexpr Fl_Align kImageBesideText = FL_ALIGN_IMAGE_NEXT_TO_TEXT | kLeftInside;  // 276
constexpr Fl_Align kWrapLeftInside = FL_ALIGN_WRAP | kLeftInside;                 // 148

const char* T(const char* key) { return TextTable::Get(key); }

void Font(Fl_Widget* w, Fl_Font font, int size) {
  w->labelfont(font);
  w->labelsize(size);
}

Fl_Box* Label(int x, int y, int w, int h, const char* text, Fl_Font font, int size, Fl_Color color,
              Fl_Align align) {
  Fl_Box* box = new Fl_Box(x, y, w, h, text);
  Font(box, font, size);
  box->labelcolor(color);
  box->align(align);
  return box;
}

Fl_Box* Picture(int x, int y, int w, int h, Fl_Image* image) {
  Fl_Box* box = new Fl_Box(x, y, w, h);
  box->image(image);
  box->align(FL_ALIGN_CENTER);
  return box;
}

ImageButton* Button(int x, int y, int w, int h, const char* text, Fl_Font font, int size,
                    Fl_Color color, Fl_Align align, Fl_Image* picture, Fl_Image* hover) {
  ImageButton* b = new ImageButton(x, y, w, h, text);
  b->box(FL_NO_BOX);
  Font(b, font, size);
  b->labelcolor(color);
  b->align(align);
  b->image(picture);
  b->deimage(hover);
  b->color(FL_GRAY);
  b->selection_color(FL_GRAY);
  return b;
}

TextEdit* PathField(int x, int y, int w, int h) {
  TextEdit* e = new TextEdit(x, y, w, h);
  e->box(FL_NO_BOX);
  Font(e, kRegular, 14);
  e->textfont(kRegular);
  e->textsize(14);
  e->align(kBackdropLeftInside);
  e->image(gui::PathFieldImage());
  e->color(47);
  e->selection_color(15);
  e->deactivate();
  return e;
}

ImageCheckbox* Checkbox(int x, int y) {
  ImageCheckbox* c = new ImageCheckbox(x, y, 25, 20);
  c->box(FL_NO_BOX);
  c->align(kImageBesideText);
  c->color(FL_GRAY);
  c->selection_color(0);
  return c;
}

Flu_Link_Button* Link(int x, int y, int w, int h, const char* text, Fl_Align align) {
  Flu_Link_Button* l = new Flu_Link_Button(x, y, w, h, text);
  Font(l, kRegular, 14);
  l->labelcolor(palette::kAccent);
  l->hoverLabelColor(palette::kLightText);
  l->align(align);
  return l;
}

Progress* Bar(int x, int y, int w, int h, Fl_Color selection) {
  Progress* p = new Progress(x, y, w, h);
  p->align(kBackdropInside);
  p->color(FL_WHITE);
  p->selection_color(selection);
  return p;
}

void Run(const std::function<void()>& action) {
  if (action) action();
}

void OnInstall(Fl_Widget*, void*) { Run(Actions().install); }
void OnCancel(Fl_Widget*, void*) { Run(Actions().cancel); }
void OnExit(Fl_Widget*, void*) { Run(Actions().exit); }
void OnUninstall(Fl_Widget*, void*) { Run(Actions().uninstall); }
void OnRepair(Fl_Widget*, void*) { Run(Actions().repair); }
void OnUninstallInstalled(Fl_Widget*, void*) { Run(Actions().uninstall_installed); }
void OnMinimize(Fl_Widget*, void*) {
  if (mainWindow) mainWindow->iconize();
}
void OnChooseDir(Fl_Widget*, void* input) {
  if (Actions().choose_dir) Actions().choose_dir(static_cast<TextEdit*>(input));
}
void OnParams(Fl_Widget*, void*) { GoToLastPage(); }
void OnReturn(Fl_Widget*, void*) { GoToFirstPage(); }

void OnAccept(Fl_Widget*, void*) {
  if (acceptCheckbox->value()) {
    startInstallButton->activate();
  } else {
    startInstallButton->deactivate();
  }
}

void OnLicense(Fl_Widget*, void*) {
  // The address is a build constant; nothing from outside reaches it.
  char message[256] = "";
  fl_open_uri(kLicenseUrl, message, sizeof(message));
}

// The check box, "I accept" and the link in one line centred over the
// Install button, each placed after the measured width of the one before
// (the texts' lengths differ between the languages).
void LayOutAcceptLine() {
  auto text_width = [](Fl_Widget* w) {
    fl_font(w->labelfont(), w->labelsize());
    return static_cast<int>(fl_width(w->label() ? w->label() : ""));
  };
  fl_font(acceptLabel->labelfont(), acceptLabel->labelsize());
  const int blank = static_cast<int>(fl_width(" "));
  // A left-aligned label is drawn 3 pixels in; the link's text 2.
  const int label_w = text_width(acceptLabel) + 6;
  const int link_w = text_width(licenseLink) + 4;
  const int line_w = acceptCheckbox->w() + label_w + blank + link_w - 3 - 2;
  const int centre = startInstallButton->x() + startInstallButton->w() / 2;
  const int x = centre - line_w / 2;
  const int y = acceptCheckbox->y();
  acceptCheckbox->position(x, y);
  acceptLabel->resize(x + acceptCheckbox->w() - 3 + 1, y, label_w, acceptLabel->h());
  licenseLink->resize(acceptLabel->x() + label_w - 3 + blank - 2, y, link_w, licenseLink->h());
}

void ShowLabel(Fl_Widget* w, Fl_Color color, Fl_Align align) {
  w->labelcolor(color);
  w->align(align);
  w->show();
}

void BuildStartPage() {
  startPage = new Fl_Group(210, 23, 467, 378);
  startInstallButton =
      Button(360, 365, 180, 36, T("TextStartInstall"), kMedium, 14, palette::kWhite, kBackdrop,
             gui::PrimaryButtonImage(), gui::PrimaryButtonHoverImage());
  startInstallButton->callback(OnInstall);
  acceptLabel =
      Label(315, 324, 130, 20, T("TextUserAccept"), kRegular, 14, palette::kHintText, kLeftInside);
  licenseLink = Link(369, 324, 224, 20, T("TextLicense"), kLeftInside);
  licenseLink->callback(OnLicense);
  // The field's picture spans 255..639 behind the text; the button covers its
  // right end, so the path is shown in what stays visible.
  gameDirEdit = PathField(262, 195, 370, 28);
  gameDirButton = Button(556, 188, 110, 40, T("TextChangeDir"), kRegular, 12, FL_WHITE, kBackdrop,
                         gui::FolderButtonImage(), gui::FolderButtonHoverImage());
  gameDirButton->callback(OnChooseDir, gameDirEdit);
  gameDirEdit->visibleWidth(gameDirButton->x() - gameDirEdit->x() - 4);
  installTitle = Label(224, 41, 453, 25, T("TextInstallGameDescription"), kMedium, 24, FL_WHITE,
                       FL_ALIGN_CENTER);
  gameDirCaption = Label(254, 128, 215, 25, T("TextSelectCurrentGameDir"), kRegular, 16,
                         palette::kWhite, kLeftInside);
  gameDirHint = Label(254, 165, 291, 25, T("TextSelectDirLabel"), kRegular, 14, palette::kHintText,
                      kLeftInside);
  acceptCheckbox = Checkbox(289, 324);
  acceptCheckbox->callback(OnAccept);
  acceptCheckbox->value(1);  // checked from the start: the size check reads it
  // Under the field: the game's size and the drive's free space.
  sizeLabel =
      Label(262, 227, 380, 27, T("TextSize"), kRegular, 14, palette::kHintText, kLeftInside);
  Picture(221, 126, 30, 27, gui::FolderIconImage());
  Picture(221, 260, 30, 29, gui::GearIconImage());
  paramsButton = Button(254, 262, 215, 25, T("TextAdditionalParams"), kRegular, 16, palette::kWhite,
                        kLeftInside, nullptr, nullptr);
  paramsButton->callback(OnParams);
  noSpaceIcon = Picture(250, 227, 30, 27, gui::WarningIconImage());
  noSpaceIcon->hide();
  noSpaceLabel = Label(274, 227, 380, 27, T("TextNotEnoughSpace"), kRegular, 14, palette::kWarning,
                       kLeftInside);
  noSpaceLabel->hide();
  rulesLink = Link(360, 81, 240, 20, T("TextRules"), FL_ALIGN_CENTER);
  // Between the extra parameters and the acceptance line: the notice, then
  // Repair and Uninstall as links at the row's right end.
  installedNotice = Label(254, 296, 300, 20, T("TextAlreadyInstalledNotice"), kRegular, 13,
                          palette::kLightText, kLeftInside | FL_ALIGN_CLIP);
  repairButton = Link(560, 296, 50, 20, T("TextRepairButton"), kLeftInside);
  repairButton->callback(OnRepair);
  uninstallInstalledButton = Link(610, 296, 56, 20, T("TextUninstallButton"), kLeftInside);
  uninstallInstalledButton->callback(OnUninstallInstalled);
  for (Fl_Widget* w :
       {static_cast<Fl_Widget*>(installedNotice), static_cast<Fl_Widget*>(repairButton),
        static_cast<Fl_Widget*>(uninstallInstalledButton)}) {
    w->hide();
  }
  startPage->end();
}

void BuildInstallProgressPage() {
  installProgressPage = new Fl_Group(0, 0, 692, 401);
  Fl_Box* track = new Fl_Box(233, 190, 435, 25);
  track->image(gui::ProgressTrackImage());
  track->align(kBackdropInside);
  installProgress = Bar(258, 192, 385, 25, FL_WHITE);
  installProgressTitle = Label(210, 36, 450, 25, T("TextInstallGameDescription"), kMedium, 24,
                               FL_WHITE, FL_ALIGN_CENTER);
  installStatusLabel = Label(257, 151, 385, 25, T("TextInstallGameCenter"), kMedium, 17,
                             palette::kLightText, kLeftInside);
  installStatusLabel->hide();
  // Under the bar: bytes done of the total, speed and time left.
  installFiguresLabel =
      Label(258, 219, 385, 20, nullptr, kRegular, 14, palette::kHintText, kLeftInside);
  connectionIcon = Picture(251, 245, 30, 27, gui::WarningIconImage());
  connectionIcon->hide();
  connectionLabel = Label(277, 245, 335, 25, nullptr, kRegular, 14, palette::kWarning, kLeftInside);
  connectionLabel->hide();
  loadingProblemLabel = Label(254, 276, 390, 48, T("TextLoadingProblem"), kRegular, 14,
                              palette::kHintText, kWrapLeftInside);
  loadingProblemLabel->hide();
  checkConnectionLabel = Label(254, 328, 375, 27, T("TextCheckConnection"), kRegular, 14,
                               palette::kHintText, kLeftInside);
  checkConnectionLabel->hide();
  cancelButton = Button(360, 365, 180, 36, T("TextCancel"), kMedium, 14, palette::kAccent,
                        kBackdrop, gui::SecondaryButtonImage(), gui::SecondaryButtonHoverImage());
  cancelButton->hoverLabelColor(palette::kWhite);
  cancelButton->callback(OnCancel);
  installProgressPage->end();
}

void BuildUninstallPage() {
  uninstallPage = new Fl_Group(210, 23, 443, 365);
  Label(210, 23, 443, 16, T("TextUninstallDescription"), kRegular, 24, FL_WHITE, FL_ALIGN_CENTER);
  // The button's picture (212 wide, centred) ends where the frame above ends.
  startUninstallButton =
      Button(457, 330, 180, 36, T("TextStartUninstall"), kMedium, 15, palette::kWhite, kBackdrop,
             gui::PrimaryButtonImage(), gui::PrimaryButtonHoverImage());
  startUninstallButton->callback(OnUninstall);
  Fl_Group* games = new Fl_Group(210, 43, 443, 263);
  gamesCaption = Label(233, 53, 400, 30, T("TextUninstallGames"), kRegular, 14, palette::kSoftText,
                       FL_ALIGN_INSIDE);
  gamesFrame = new ColorBorder(210, 87, 443, 216);
  gamesFrame->color(palette::kFrame);
  gamesFrame->deactivate();
  gamesScroll = new Fl_Scroll(210, 88, 443, 175);
  gamesScroll->box(FL_NO_BOX);
  gamesScroll->type(Fl_Scroll::VERTICAL);
  gamesScroll->color(palette::kListBackground);
  gamesList = new Fl_Pack(210, 88, 443, 175);
  gamesList->type(Fl_Pack::VERTICAL);
  gamesList->color(palette::kListBackground);
  gamesList->end();
  gamesScroll->end();
  barBox = new Fl_Box(FL_FLAT_BOX, 210, 263, 443, 40, nullptr);
  barBox->color(palette::kListBackground);
  selectAllGroup = new Fl_Group(210, 262, 443, 41);
  selectAllGroup->box(FL_FLAT_BOX);
  selectAllGroup->color(palette::kBarBackground);
  barFrame = new ColorBorder(210, 263, 443, 40);
  barFrame->color(palette::kFrame);
  barFrame->deactivate();
  selectAllCheckbox = Checkbox(213, 273);
  selectAllLabel = Label(238, 272, 190, 21, T("TextUninstallAllGames"), kRegular, 14,
                         palette::kSoftText, kLeftInside);
  selectionInfoLabel =
      Label(543, 262, 100, 40, nullptr, kRegular, 14, palette::kSoftText, kRightInside);
  selectAllGroup->end();
  selectAllGroup->hide();
  // Inside the frame: what the removal takes away, or that nothing is
  // installed (the games list stays empty).
  removalLabel = Label(226, 97, 411, 190, nullptr, kRegular, 15, palette::kSoftText,
                       FL_ALIGN_WRAP | FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  games->end();
  uninstallPage->end();
}

void BuildUninstallProgressPage() {
  uninstallProgressPage = new Fl_Group(210, 23, 443, 365);
  uninstallProgress = Bar(213, 174, 435, 24, 95);
  Label(210, 45, 443, 25, T("TextUninstallDescription"), kRegular, 24, FL_WHITE, FL_ALIGN_CENTER);
  uninstallStatusLabel =
      Label(213, 143, 300, 25, T("TextUninstall"), kMedium, 17, palette::kSoftText, kLeftInside);
  uninstallStatusLabel->hide();
  uninstallProgressPage->end();
}

void BuildAdditionalParamsPage() {
  additionalParamsPage = new Fl_Group(210, 23, 473, 376);
  Label(313, 52, 240, 30, T("TextAdditionalParams"), kMedium, 24, FL_WHITE, FL_ALIGN_CENTER);
  launcherDirCaption =
      Label(256, 126, 163, 22, T("TextSelectDir"), kMedium, 16, palette::kLightText, kLeftInside);
  Picture(226, 122, 33, 26, gui::FolderIconImage());
  launcherDirHint = Label(259, 157, 291, 25, T("TextSelectLauncherDirLabel"), kRegular, 14,
                          palette::kHintText, kLeftInside);
  launcherDirEdit = PathField(265, 187, 370, 25);
  launcherDirButton =
      Button(557, 180, 118, 40, T("TextChangeDir"), kRegular, 12, palette::kLightText,
             kBackdropInside, gui::FolderButtonImage(), gui::FolderButtonHoverImage());
  launcherDirButton->callback(OnChooseDir, launcherDirEdit);
  launcherDirEdit->visibleWidth(launcherDirButton->x() - launcherDirEdit->x() - 4);
  launcherLinkCheckbox = Checkbox(260, 242);
  gameLinkCheckbox = Checkbox(260, 279);
  autoPlayCheckbox = Checkbox(260, 316);
  for (ImageCheckbox* box : {launcherLinkCheckbox, gameLinkCheckbox, autoPlayCheckbox})
    box->value(1);
  launcherLinkLabel = Label(280, 244, 300, 17, T("TextCreateLauncherLink"), kRegular, 14,
                            palette::kSoftText, kLeftInside);
  gameLinkLabel = Label(280, 281, 300, 17, T("TextCreateGameLink"), kRegular, 14,
                        palette::kSoftText, kLeftInside);
  autoPlayLabel = Label(280, 317, 300, 17, T("TextStartPlaying"), kRegular, 14, palette::kSoftText,
                        kLeftInside);
  returnButton = Button(352, 363, 179, 36, T("TextReturn"), kMedium, 14, palette::kAccent,
                        kBackdrop, gui::SecondaryButtonImage(), gui::SecondaryButtonHoverImage());
  returnButton->hoverLabelColor(palette::kWhite);
  returnButton->callback(OnReturn);
  additionalParamsPage->end();
}

}  // namespace

MainWindow::MainWindow(int x, int y, int w, int h, const char* label)
    : Fl_Double_Window(x, y, w, h, label) {}

MainWindow::~MainWindow() = default;

void MainWindow::show() {
  if (!shown()) PrepareBorderlessWindow(*this);
  Fl_Double_Window::show();
  ApplyRoundedShape(*this, 692, 423, 12);
}

void SetWindowActions(WindowActions actions) { Actions() = std::move(actions); }

MainWindow* BuildMainWindow() {
  int screen_w = 0, screen_h = 0;
  GetScreenSize(&screen_w, &screen_h);
  mainWindow = new MainWindow((screen_w - 732) / 2, (screen_h - 403) / 2, 732, 403);
  mainWindow->box(FL_NO_BOX);
  mainWindow->color(FL_WHITE);
  mainWindow->selection_color(FL_GRAY);

  Fl_Box* background = new Fl_Box(48, 17, 595, 389);
  background->image(gui::BackgroundImage());
  background->align(FL_ALIGN_CENTER);
  Fl_Box* side = new Fl_Box(9, 13, 182, 396);
  side->image(gui::SplashImage());
  side->align(FL_ALIGN_CENTER);
  titleStrip = new WindowLabel(0, 0, 700, 30);

  wizard = new Fl_Wizard(0, 0, 708, 410);
  wizard->box(FL_NO_BOX);
  BuildStartPage();
  BuildInstallProgressPage();
  BuildUninstallPage();
  BuildUninstallProgressPage();
  BuildAdditionalParamsPage();
  wizard->end();
  wizard->value(startPage);

  closeButton = Button(659, 2, 25, 25, nullptr, kRegular, 14, 0, FL_ALIGN_CENTER, gui::CloseImage(),
                       gui::CloseHoverImage());
  closeButton->callback(OnExit);
  minimizeButton = Button(625, 2, 25, 25, nullptr, kRegular, 14, 0, FL_ALIGN_CENTER,
                          gui::MinimizeImage(), gui::MinimizeHoverImage());
  minimizeButton->callback(OnMinimize);
  return mainWindow;
}

void ShowInstalledOffer(const std::string& notice) {
  for (Fl_Widget* w :
       {static_cast<Fl_Widget*>(installedNotice), static_cast<Fl_Widget*>(repairButton),
        static_cast<Fl_Widget*>(uninstallInstalledButton)}) {
    if (notice.empty()) {
      w->hide();
    } else {
      w->show();
    }
  }
  installedNotice->copy_label(notice.c_str());
  // The links end where the folder button ends, each as wide as its text
  // (a link's text is drawn 2 pixels in); the notice takes the rest.
  auto text_width = [](Fl_Widget* w) {
    fl_font(w->labelfont(), w->labelsize());
    return static_cast<int>(fl_width(w->label() ? w->label() : "")) + 4;
  };
  const int gap = 14;
  const int right = gameDirButton->x() + gameDirButton->w();
  const int y = installedNotice->y();
  const int uninstall_w = text_width(uninstallInstalledButton);
  const int repair_w = text_width(repairButton);
  uninstallInstalledButton->resize(right - uninstall_w, y, uninstall_w, 20);
  repairButton->resize(uninstallInstalledButton->x() - gap - repair_w, y, repair_w, 20);
  installedNotice->resize(installedNotice->x(), y, repairButton->x() - gap - installedNotice->x(),
                          20);
  startPage->redraw();
}

void StyleMainWindow(bool uninstaller) { internal::StyleMainWindowFor(uninstaller, kGameId); }

void internal::StyleMainWindowFor(bool uninstaller, const char* game_id) {
  // 1-3
  Fl_Image* disabled_button = gui::ButtonDisabledImage();
  LoadFonts();
  if (uninstaller) wizard->value(uninstallPage);
  // 4-7
  const std::string launcher_dir = GetDefaultLauncherDir();
  startInstallButton->labelcolor(palette::kWhite);
  startInstallButton->inactiveImage(disabled_button);
  startInstallButton->inactiveLabelColor(palette::kInactiveText);
  SetPathField(launcherDirEdit, launcher_dir.c_str());
  ShowLabel(installStatusLabel, palette::kLightText, kLeftInside);
  ShowLabel(uninstallStatusLabel, palette::kSoftText, kLeftInside);
  ShowLabel(acceptLabel, palette::kHintText, kLeftInside);
  ShowLabel(launcherDirHint, palette::kHintText, kLeftInside);
  connectionLabel->labelcolor(palette::kWarning);
  loadingProblemLabel->labelcolor(palette::kHintText);
  checkConnectionLabel->labelcolor(palette::kHintText);
  // 8-11
  const std::string games_dir = GetDefaultGamesDir();
  ApplyGameTitle(installTitle);
  ApplyGameTitle(installProgressTitle);
  ApplyGameTitle(gameLinkLabel);
  ShowLabel(gameDirCaption, palette::kWhite, kLeftInside);
  ShowLabel(sizeLabel, palette::kHintText, kLeftInside);
  ShowLabel(launcherDirCaption, palette::kLightText, kLeftInside);
  ShowLabel(launcherLinkLabel, palette::kSoftText, kLeftInside);
  ShowLabel(gameLinkLabel, palette::kSoftText, kLeftInside);
  ShowLabel(autoPlayLabel, palette::kSoftText, kLeftInside);
  ShowLabel(gameDirHint, palette::kHintText, kLeftInside);
  paramsButton->labelcolor(palette::kWhite);
  SetPathField(gameDirEdit, games_dir.c_str());
  // 12
  if (Actions().update_game_size) Actions().update_game_size();
  // 13-14
  launcherLinkCheckbox->LoadImages();
  gameLinkCheckbox->LoadImages();
  autoPlayCheckbox->LoadImages();
  if (std::strcmp(game_id, "Moravel") == 0) {
    autoPlayCheckbox->value(0);
    autoPlayCheckbox->deactivate();
    ShowLabel(autoPlayLabel, palette::kDisabledText, kLeftInside);
  }
  // 15
  const Fl_Color link_base =
      fl_color_average(palette::kLinkShadeDark, palette::kLinkShadeLight, 0.5f);
  for (Flu_Link_Button* link : {rulesLink, licenseLink, repairButton, uninstallInstalledButton}) {
    link->labelcolor(palette::kAccent);
    link->hoverLabelColor(palette::kLightText);
    link->baseColor(link_base);
    link->color(link_base);
    // The background picture shows through: a box in the link's colour
    // stood out past the text.
    link->box(FL_NO_BOX);
  }
  LayOutAcceptLine();
  for (ImageButton* button : {returnButton, cancelButton}) {
    button->labelcolor(palette::kAccent);
    button->hoverLabelColor(palette::kWhite);
  }
  noSpaceLabel->labelcolor(palette::kWarning);
  launcherDirButton->labelcolor(palette::kLightText);
  launcherDirButton->color(link_base);
  // 16
  fl_no = T("TextNo");
  fl_yes = T("TextYes");
  fl_cancel = T("TextCancel");
  fl_close = T("TextClose");
  fl_message_title_default(T("TextTitle"));
  if (Fl_Widget* icon = fl_message_icon()) {
    icon->box(FL_NO_BOX);
    icon->hide();
  }
  Fl_Tooltip::color(palette::kFieldBackground);
  Fl_Tooltip::textcolor(palette::kLightText);
  Fl_Tooltip::font(kRegular);
  Fl_Tooltip::size(13);
  // 17-19
  mainWindow->resize(mainWindow->x(), mainWindow->y(), 692, 423);
  static std::string window_class;
  window_class =
      std::string(installTitle->label() ? installTitle->label() : "") + " " + kSetupVersion;
  mainWindow->xclass(window_class.c_str());
  SetWindowIcon(*mainWindow, 101, gui::WindowIconImage());
  // 20-23
  startUninstallButton->labelcolor(palette::kWhite);
  // Inactive when nothing is installed: it looks it, as Install does.
  startUninstallButton->inactiveImage(disabled_button);
  startUninstallButton->inactiveLabelColor(palette::kInactiveText);
  acceptCheckbox->LoadImages();
  installProgress->LoadImages();
  uninstallProgress->LoadImages();
  selectAllCheckbox->LoadImages();
  selectAllCheckbox->value(0);
  // 24-26
  ShowLabel(gamesCaption, palette::kSoftText, FL_ALIGN_INSIDE);
  ShowLabel(selectAllLabel, palette::kSoftText, kLeftInside);
  ShowLabel(selectionInfoLabel, palette::kSoftText, kRightInside);
  selectAllGroup->color(palette::kBarBackground);
  gamesFrame->color(palette::kFrame);
  barFrame->color(palette::kFrame);
  gamesList->color(palette::kListBackground);
  barBox->color(palette::kListBackground);
  gamesScroll->color(palette::kListBackground);
  gamesScroll->type(Fl_Scroll::VERTICAL);
  gamesScroll->scrollbar.slider(FL_FLAT_BOX);
  gamesScroll->scrollbar.selection_color(palette::kFrame);
  gamesScroll->scrollbar.color(palette::kBarBackground);
  gamesScroll->scrollbar.labelcolor(palette::kBarBackground);
  rulesLink->hide();
  // The list and its bar stay empty: the frame alone, with all its sides,
  // around what will be removed.
  gamesScroll->hide();
  barBox->hide();
  gamesCaption->hide();
  if (uninstaller && Actions().describe_removal) Actions().describe_removal();
}

void ApplyGameTitle(Fl_Widget* widget) {
  if (!widget || !widget->label()) return;
  const std::string label = widget->label();
  if (label.find("%s") == std::string::npos) return;
  widget->copy_label(FillTitle(label, GetGameTitle()).c_str());
}

void SetPathField(TextEdit* edit, const char* path) {
  edit->value(path);
  // The whole path, whatever part of it the field shows, in lines no wider
  // than the field so that the tooltip stays over the window.
  edit->copy_tooltip(
      BreakPathLines(path, edit->w(), WidthInFont(Fl_Tooltip::font(), Fl_Tooltip::size())).c_str());
  edit->cursor_color(palette::kSoftText);
  edit->labelcolor(palette::kHintText);
  edit->textcolor(palette::kHintText);
  edit->color(palette::kFieldBackground);
  edit->position(0, 0);
  edit->deactivate();
}

void GoToLastPage() {
  for (int i = 0; i < 5; ++i) wizard->next();
}

void GoToFirstPage() {
  for (int i = 0; i < 5; ++i) wizard->prev();
}

}  // namespace lzelvo_setup
