/*
 * Builds the install progress page and keeps its state. The constructor lays out the widgets top
 * to bottom, in the same order as Tab, and closes the group. It then hides the four connection
 * widgets so the page opens without a warning. Begin resets the page for each attempt.
 * ShowConnection switches the warning between lost and retrieved, using the visibility of
 * connection_label as its only state. Cancel reads the window's actions through the stored
 * reference, so actions set later by SetActions still reach it.
 */
#include "gui/install_progress_page.h"

#include <FL/Fl_Box.H>

#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/main_window.h"
#include "gui/page_widgets.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "texts/texts.h"

namespace lzelvo_setup {

using namespace gui;

InstallProgressPage::InstallProgressPage(const WindowActions& actions)
    : Page(0, 0, 692, 401), actions_(actions) {
  // Created in reading order, the order of Tab.
  title = Label(210, 36, 450, 25, TextTable::Get(TextInstallGameDescription).c_str(), kMedium, 24,
                palette::kWhite, FL_ALIGN_CENTER);
  status_label = Label(257, 151, 385, 25, TextTable::Get(TextInstallGameCenter).c_str(), kMedium,
                       17, palette::kLightText, kLeftInside);
  // The track picture is added before the bar, so the bar is drawn on top of it.
  Fl_Box* track = new Fl_Box(233, 190, 435, 25);
  track->image(ProgressTrackImage());
  track->align(kBackdropInside);
  bar = Bar(258, 192, 385, 25);
  figures_label = Label(258, 219, 385, 20, nullptr, kRegular, 14, palette::kHintText, kLeftInside);
  connection_icon = Picture(251, 245, 30, 27, WarningIconImage());
  connection_label =
      Label(277, 245, 335, 25, nullptr, kRegular, 14, palette::kWarning, kLeftInside);
  loading_problem_label = Label(254, 276, 390, 48, TextTable::Get(TextLoadingProblem).c_str(),
                                kRegular, 14, palette::kHintText, kWrapLeftInside);
  check_connection_label = Label(254, 328, 375, 27, TextTable::Get(TextCheckConnection).c_str(),
                                 kRegular, 14, palette::kHintText, kLeftInside);
  HideConnection();
  cancel_button = SecondaryButton(360, 365, 180, 36, TextTable::Get(TextCancel).c_str());
  cancel_button->callback(
      [](Fl_Widget*, void* page) {
        // The action is read when the button is clicked, so an empty function makes Cancel do
        // nothing.
        const auto& cancel = static_cast<InstallProgressPage*>(page)->actions_.cancel;
        if (cancel) cancel();
      },
      this);
  // Closing the group stops widgets created afterwards from landing inside this page.
  end();
}

InstallProgressPage::~InstallProgressPage() = default;

void InstallProgressPage::HideConnection() {
  connection_label->hide();
  connection_icon->hide();
  loading_problem_label->hide();
  check_connection_label->hide();
}

void InstallProgressPage::Begin(const std::string& status, float maximum) {
  HideConnection();
  status_label->copy_label(status.c_str());
  // Clears the figures left over from an earlier attempt.
  figures_label->copy_label("");
  // Example: Begin(status, 200) followed by value(91) fills the bar to 91 of 200, which the reader
  // reports as 45 %.
  bar->minimum(0);
  bar->maximum(maximum);
  bar->value(0);
}

void InstallProgressPage::ShowConnection(bool connected) {
  if (!connected) {
    connection_label->copy_label(TextTable::Get(TextConnectionProblem).c_str());
    connection_label->labelcolor(palette::kWarning);
    connection_label->show();
    connection_icon->show();
    loading_problem_label->copy_label(TextTable::Get(TextLoadingProblem).c_str());
    loading_problem_label->show();
    check_connection_label->copy_label(TextTable::Get(TextCheckConnection).c_str());
    check_connection_label->show();
  } else if (connection_label->visible()) {
    connection_label->copy_label(TextTable::Get(TextConnectionRetrieved).c_str());
    connection_label->labelcolor(palette::kHintText);
    connection_icon->hide();
    loading_problem_label->hide();
    check_connection_label->hide();
  }
  // Redraws the whole page because label texts, colours and visibility may all have changed.
  redraw();
}

}  // namespace lzelvo_setup
