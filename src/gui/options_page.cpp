/*
 * Builds the options page of the setup window: a centered title, a launcher-directory picker
 * (folder icon, caption, hint, path field and folder button), three checkbox rows with separate
 * labels, and a return button. The folder button is handed the path field and the window's
 * choose_dir action. DisableAutoPlay later clears and greys out the auto-play row.
 */
#include "gui/options_page.h"

#include <FL/Fl_Box.H>

#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/main_window.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/text_edit.h"
#include "texts/texts.h"

namespace lzelvo_setup {

using namespace gui;

// Positions are absolute window coordinates inside the page's own bounds; for example, the return
// button's bottom edge, 363 plus 36, lands exactly on the page bottom at 23 plus 376, which is
// 399.
OptionsPage::OptionsPage(const WindowActions& actions) : Page(210, 23, 473, 376) {
  // Created in reading order, the order of Tab.
  Label(313, 52, 240, 30, TextTable::Get(TextAdditionalParams).c_str(), kMedium, 24,
        palette::kWhite, FL_ALIGN_CENTER);
  Picture(226, 122, 33, 26, FolderIconImage());
  launcher_dir_caption = Label(256, 126, 163, 22, TextTable::Get(TextSelectDir).c_str(), kMedium,
                               16, palette::kLightText, kLeftInside);
  launcher_dir_hint = Label(259, 157, 291, 25, TextTable::Get(TextSelectLauncherDirLabel).c_str(),
                            kRegular, 14, palette::kHintText, kLeftInside);
  launcher_dir_edit = PathField(265, 187, 370, 25);
  // The button gets both the path field and the choose_dir action from the window actions.
  launcher_dir_button = FolderButton(557, 180, 118, launcher_dir_edit, actions.choose_dir,
                                     palette::kLightText, kBackdropInside);
  // Each checkbox sits 20 pixels left of its label, and the rows are spaced 37 pixels apart.
  launcher_link_checkbox = Checkbox(260, 242);
  launcher_link_label = Label(280, 244, 300, 17, TextTable::Get(TextCreateLauncherLink).c_str(),
                              kRegular, 14, palette::kSoftText, kLeftInside);
  game_link_checkbox = Checkbox(260, 279);
  game_link_label = Label(280, 281, 300, 17, TextTable::Get(TextCreateGameLink).c_str(), kRegular,
                          14, palette::kSoftText, kLeftInside);
  auto_play_checkbox = Checkbox(260, 316);
  auto_play_label = Label(280, 317, 300, 17, TextTable::Get(TextStartPlaying).c_str(), kRegular, 14,
                          palette::kSoftText, kLeftInside);
  return_button = SecondaryButton(352, 363, 179, 36, TextTable::Get(TextReturn).c_str());
  // Ends the FLTK group so that widgets created after this are not added to the page.
  end();
}

OptionsPage::~OptionsPage() = default;

// The value is cleared before deactivating so the option reads as off, and the label is recolored
// by hand because it is a separate widget from the checkbox.
void OptionsPage::DisableAutoPlay() {
  auto_play_checkbox->value(0);
  auto_play_checkbox->deactivate();
  auto_play_label->labelcolor(palette::kDisabledText);
}

}  // namespace lzelvo_setup
