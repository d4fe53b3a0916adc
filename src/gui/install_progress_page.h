// The install progress page: the phase, the bar, the figures under it, the
// connection warning and Cancel. Also the repair's progress. GUI thread
// only; other threads change it under the toolkit lock.
#pragma once

#include "gui/page.h"

#include <string>

class Fl_Box;

namespace lzelvo_setup {

class ImageButton;
class Progress;
struct WindowActions;

class InstallProgressPage : public Page {
 public:
  // Builds the page with its widgets in their final look, the connection
  // warning hidden; Cancel runs `actions`.cancel (owned by the window).
  explicit InstallProgressPage(const WindowActions& actions);
  ~InstallProgressPage() override;

  // The connection warning: shown with its texts for a lost connection;
  // for a connection back, "retrieved" in the hint colour without the icon
  // and the advice (only when the warning was shown).
  void ShowConnection(bool connected);
  // Hides the connection warning and its advice (a new attempt).
  void HideConnection();
  // The page at the start of an attempt: no connection warning, `status`
  // on the status line, no figures, the bar empty over 0..`maximum`.
  void Begin(const std::string& status, float maximum);

  Progress* bar;
  Fl_Box* title;
  Fl_Box* status_label;
  Fl_Box* figures_label;  // bytes done of the total, speed and time left
  Fl_Box* connection_icon;
  Fl_Box* connection_label;
  Fl_Box* loading_problem_label;
  Fl_Box* check_connection_label;
  ImageButton* cancel_button;

 private:
  const WindowActions& actions_;
};

}  // namespace lzelvo_setup
