#include "gui/start_page.h"

#include <FL/Fl_Box.H>
#include <FL/filename.H>
#include <FL/fl_draw.H>

#include "base/build_constants.h"
#include "gui/flu_button.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/main_window.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/text_edit.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

using namespace gui;

void Run(const std::function<void()>& action) {
  if (action) action();
}

void OnLicense(Fl_Widget*, void*) {
  // The address is a build constant; nothing from outside reaches it.
  char message[256] = "";
  fl_open_uri(kLicenseUrl, message, sizeof(message));
}

// The width of a widget's label in its font (the fonts must be loaded).
int TextWidth(const Fl_Widget* w) {
  fl_font(w->labelfont(), w->labelsize());
  return static_cast<int>(fl_width(w->label() ? w->label() : ""));
}

}  // namespace

StartPage::StartPage(const WindowActions& actions) : Page(210, 23, 467, 378), actions_(actions) {
  // Created in reading order, the order of Tab.
  title = Label(224, 41, 453, 25, TextTable::Get(TextInstallGameDescription).c_str(), kMedium, 24,
                palette::kWhite, FL_ALIGN_CENTER);
  rules_link = Link(360, 81, 240, 20, TextTable::Get(TextRules).c_str(), FL_ALIGN_CENTER);
  rules_link->hide();
  Picture(221, 126, 30, 27, FolderIconImage());
  game_dir_caption = Label(254, 128, 215, 25, TextTable::Get(TextSelectCurrentGameDir).c_str(),
                           kRegular, 16, palette::kWhite, kLeftInside);
  game_dir_hint = Label(254, 165, 291, 25, TextTable::Get(TextSelectDirLabel).c_str(), kRegular, 14,
                        palette::kHintText, kLeftInside);
  // The field's picture spans 255..639 behind the text; the button covers its
  // right end, so the path is shown in what stays visible.
  game_dir_edit = PathField(262, 195, 370, 28);
  game_dir_button =
      FolderButton(556, 188, 110, game_dir_edit, actions_.choose_dir, palette::kWhite, kBackdrop);
  // Under the field: the game's size and the drive's free space, or why the
  // game does not fit.
  size_label = Label(262, 227, 380, 27, TextTable::Get(TextSize).c_str(), kRegular, 14,
                     palette::kHintText, kLeftInside);
  no_space_icon = Picture(250, 227, 30, 27, WarningIconImage());
  no_space_icon->hide();
  no_space_label = Label(274, 227, 380, 27, TextTable::Get(TextNotEnoughSpace).c_str(), kRegular,
                         14, palette::kWarning, kLeftInside);
  no_space_label->hide();
  Picture(221, 260, 30, 29, GearIconImage());
  options_button = Button(254, 262, 215, 25, TextTable::Get(TextAdditionalParams).c_str(), kRegular,
                          16, palette::kWhite, kLeftInside, nullptr, nullptr);
  // Between the extra parameters and the acceptance line: the notice, then
  // Repair and Uninstall as links at the row's right end.
  installed_notice = Label(254, 296, 300, 20, TextTable::Get(TextAlreadyInstalledNotice).c_str(),
                           kRegular, 13, palette::kLightText, kLeftInside | FL_ALIGN_CLIP);
  repair_button = Link(560, 296, 50, 20, TextTable::Get(TextRepairButton).c_str(), kLeftInside);
  repair_button->callback(
      [](Fl_Widget*, void* page) { Run(static_cast<StartPage*>(page)->actions_.repair); }, this);
  uninstall_installed_button =
      Link(610, 296, 56, 20, TextTable::Get(TextUninstallButton).c_str(), kLeftInside);
  uninstall_installed_button->callback(
      [](Fl_Widget*, void* page) {
        Run(static_cast<StartPage*>(page)->actions_.uninstall_installed);
      },
      this);
  accept_checkbox = Checkbox(289, 324);
  accept_checkbox->callback(OnAccept, this);
  // Enter on the box installs, as anywhere on the page.
  accept_checkbox->enterToggles(false);
  accept_label = Label(315, 324, 130, 20, TextTable::Get(TextUserAccept).c_str(), kRegular, 14,
                       palette::kHintText, kLeftInside);
  license_link = Link(369, 324, 224, 20, TextTable::Get(TextLicense).c_str(), kLeftInside);
  license_link->callback(OnLicense);
  install_button = PrimaryButton(360, 365, 180, 36, TextTable::Get(TextStartInstall).c_str(), 14);
  install_button->callback(
      [](Fl_Widget*, void* page) { Run(static_cast<StartPage*>(page)->actions_.install); }, this);
  ShowInstalledOffer("");
  end();
}

StartPage::~StartPage() = default;

bool StartPage::DefaultKey() {
  if (!install_button->active_r() || !install_button->visible_r()) return false;
  install_button->do_callback();
  return true;
}

void StartPage::OnAccept(Fl_Widget*, void* page) {
  auto* self = static_cast<StartPage*>(page);
  self->AllowInstall(self->install_allowed_);
}

void StartPage::AllowInstall(bool allowed) {
  install_allowed_ = allowed;
  if (allowed && accept_checkbox->value() != 0) {
    install_button->activate();
  } else {
    install_button->deactivate();
  }
}

void StartPage::ShowSizeLine(SizeLine line, const std::string& text) {
  if (line == SizeLine::kMeasuring) {
    size_label->copy_label(TextTable::Get(TextMeasuringSpace).c_str());
  } else if (line == SizeLine::kFits) {
    size_label->copy_label(text.c_str());
  }
  if (line == SizeLine::kMeasuring || line == SizeLine::kFits) {
    size_label->show();
  } else {
    size_label->hide();
  }
  if (line == SizeLine::kTooLittle) {
    // The reason stands where the figures were, in the warning colour.
    no_space_label->copy_label(text.c_str());
    no_space_icon->show();
    no_space_label->show();
    accept_checkbox->deactivate();
  } else {
    no_space_icon->hide();
    no_space_label->hide();
    if (line != SizeLine::kMeasuring) accept_checkbox->activate();
  }
  AllowInstall(line == SizeLine::kFits || line == SizeLine::kUnknown);
  redraw();
}

void StartPage::LayOutAcceptLine() {
  fl_font(accept_label->labelfont(), accept_label->labelsize());
  const int blank = static_cast<int>(fl_width(" "));
  // A left-aligned label is drawn 3 pixels in; the link's text 2.
  const int label_w = TextWidth(accept_label) + 6;
  const int link_w = TextWidth(license_link) + 4;
  const int line_w = accept_checkbox->w() + label_w + blank + link_w - 3 - 2;
  const int centre = install_button->x() + install_button->w() / 2;
  const int x = centre - line_w / 2;
  const int y = accept_checkbox->y();
  accept_checkbox->position(x, y);
  accept_label->resize(x + accept_checkbox->w() - 3 + 1, y, label_w, accept_label->h());
  license_link->resize(accept_label->x() + label_w - 3 + blank - 2, y, link_w, license_link->h());
}

void StartPage::ShowInstalledOffer(const std::string& notice) {
  for (Fl_Widget* w :
       {static_cast<Fl_Widget*>(installed_notice), static_cast<Fl_Widget*>(repair_button),
        static_cast<Fl_Widget*>(uninstall_installed_button)}) {
    if (notice.empty()) {
      w->hide();
    } else {
      w->show();
    }
  }
  installed_notice->copy_label(notice.c_str());
  if (notice.empty()) return;
  // The links end where the folder button ends, each as wide as its text
  // (a link's text is drawn 2 pixels in); the notice takes the rest.
  const int gap = 14;
  const int right = game_dir_button->x() + game_dir_button->w();
  const int y = installed_notice->y();
  const int uninstall_w = TextWidth(uninstall_installed_button) + 4;
  const int repair_w = TextWidth(repair_button) + 4;
  uninstall_installed_button->resize(right - uninstall_w, y, uninstall_w, 20);
  repair_button->resize(uninstall_installed_button->x() - gap - repair_w, y, repair_w, 20);
  installed_notice->resize(installed_notice->x(), y,
                           repair_button->x() - gap - installed_notice->x(), 20);
  redraw();
}

}  // namespace lzelvo_setup
