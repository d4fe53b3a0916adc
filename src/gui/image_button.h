// Buttons and check boxes drawn only from pictures. The GUI thread owns them.
#pragma once

#include <FL/Fl_Button.H>

class Fl_Image;

namespace lzelvo_setup {

// A button that shows its image (normally a backdrop behind its label) and
// swaps it for the hover picture under the mouse and for the inactive
// picture while inactive. The toolkit's deimage carries the hover picture
// while the button is active and the inactive picture while it is inactive.
// Colour fields at 0 are unset: without a hover label colour the text keeps
// its colour under the mouse; without an inactive label colour an inactive
// button draws its text in colour 0 (black). No box is drawn, and a button
// of the hidden type draws nothing. Picture pointers are not owned.
//
// It takes the keyboard focus (Tab), and Space or Enter press it while it has
// it (the callback runs once). While the keyboard is in use the focused
// button is outlined (gui/focus_mark.h): around its backdrop picture, or its
// picture, or, for a button of text alone, under the text.
class ImageButton : public Fl_Button {
 public:
  ImageButton(int x, int y, int w, int h, const char* label = nullptr);
  ~ImageButton() override;

  Fl_Color inactiveLabelColor() const { return inactive_label_color_; }
  void inactiveLabelColor(Fl_Color c) { inactive_label_color_ = c; }
  Fl_Color hoverLabelColor() const { return hover_label_color_; }
  void hoverLabelColor(Fl_Color c) { hover_label_color_ = c; }
  Fl_Image* inactiveImage() const { return inactive_image_; }
  void inactiveImage(Fl_Image* image) { inactive_image_ = image; }

  int handle(int event) override;

 protected:
  void draw() override;

 private:
  Fl_Color inactive_label_color_ = 0;
  Fl_Color hover_label_color_ = 0;
  Fl_Color saved_label_color_ = 0;
  Fl_Image* normal_image_ = nullptr;
  Fl_Image* hover_image_ = nullptr;
  Fl_Image* inactive_image_ = nullptr;
};

// A 25 x 20 toggle button drawn as one of five pictures: checked, unchecked,
// their hover forms, and inactive. The toolkit button's value is the checked
// state; a click toggles it and calls the callback. Pictures are shared and
// not owned.
//
// It takes the keyboard focus (Tab); Space toggles it while it has it, and so
// does Enter unless enterToggles(false) leaves Enter to the page (where Enter
// has a meaning of its own). While the keyboard is in use the focused box is
// outlined (gui/focus_mark.h).
class ImageCheckbox : public Fl_Button {
 public:
  // Width, height and label are ignored.
  ImageCheckbox(int x, int y, int w = 25, int h = 20, const char* label = nullptr);
  ~ImageCheckbox() override;

  // Takes the five shared check box pictures (decoded once per process) and
  // ends checked.
  void LoadImages();

  // Sets the value like the toolkit button and shows the checked or
  // unchecked picture to match. Returns whether the value changed.
  int value(int v);
  char value() const { return Fl_Button::value(); }

  // What a press does: flips the value (the picture follows) and calls the
  // callback.
  void Toggle();

  bool enterToggles() const { return enter_toggles_; }
  void enterToggles(bool on) { enter_toggles_ = on; }

  int handle(int event) override;

 protected:
  void draw() override;

 private:
  void ShowPicture(Fl_Image* image);
  Fl_Image* ValuePicture() const;

  Fl_Image* unchecked_ = nullptr;
  Fl_Image* inactive_ = nullptr;
  Fl_Image* checked_ = nullptr;
  Fl_Image* checked_hover_ = nullptr;
  Fl_Image* unchecked_hover_ = nullptr;
  bool enter_toggles_ = true;
};

}  // namespace lzelvo_setup
