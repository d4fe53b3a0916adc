/*
 * Implements a picture button and a picture check box whose looks are swapped during event
 * handling. ImageButton shows the toolkit image and uses deimage to carry either the hover or the
 * inactive picture. It saves the originals in normal_image_, hover_image_ and saved_label_color_
 * so later events can restore them. ImageCheckbox picks one of five shared pictures from its value
 * and the mouse. ShowPicture() always repaints it with what lies behind. Both pass every event to
 * gui::FollowFocusEvent first.
 */
#include "gui/image_button.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "gui/focus_mark.h"
#include "gui/images.h"
#include "gui/redraw.h"

namespace lzelvo_setup {

namespace {

// The cursor is set on the first window, not necessarily this button's window.
void SetCursor(Fl_Cursor cursor) {
  if (Fl_Window* window = Fl::first_window()) window->cursor(cursor);
}

}  // namespace

ImageButton::ImageButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {}

ImageButton::~ImageButton() = default;

void ImageButton::draw() {
  if (type() == FL_HIDDEN_BUTTON) return;
  // The toolkit's own label drawing would grey the text of an inactive
  // button; the inactive label colour is meant to be shown as it is. So the
  // picture and the text are drawn here, the way the toolkit places them.
  Fl_Image* picture = (!active_r() && deimage()) ? deimage() : image();
  const bool mark = gui::FocusMarkShown(*this);
  if (picture && (align() & FL_ALIGN_IMAGE_BACKDROP)) {
    const int px = x() + (w() - picture->w()) / 2, py = y() + (h() - picture->h()) / 2;
    picture->draw(px, py);
    if (mark) gui::DrawFocusOutline(px, py, picture->w(), picture->h(), 8);
    // With picture cleared, the text below is drawn without an image. A backdrop button with no
    // label returns at the next check.
    picture = nullptr;
  } else if (picture && mark) {
    // A picture as the label (the title strip's buttons), centred.
    gui::DrawFocusOutline(x() + (w() - picture->w()) / 2, y() + (h() - picture->h()) / 2,
                          picture->w(), picture->h(), 4);
  }
  if (!picture && !(label() && *label())) return;
  fl_font(labelfont(), labelsize());
  fl_color(labelcolor());
  fl_draw(label() ? label() : "", x(), y(), w(), h(), align(), picture, 1);
  // !image() also excludes backdrop buttons, whose picture was cleared above.
  if (mark && !picture && !image()) {
    // Text alone: underlined where the text stands.
    int tw = 0, th = 0;
    fl_measure(label(), tw, th, 1);
    int tx = x() + 3;
    // Left-aligned text is taken to start 3 pixels in; otherwise it is centred. For example, w 100
    // and tw 40 give tx = x + 30.
    if (!(align() & FL_ALIGN_LEFT)) tx = x() + (w() - tw) / 2;
    // Bottom of the vertically centred text, 1 pixel up. For example, h 20 and th 14 give y + 16.
    const int ty = y() + (h() + th) / 2 - 1;
    gui::DrawFocusUnderline(tx, tx + tw, ty);
  }
}

int ImageButton::handle(int event) {
  gui::FollowFocusEvent(*this, event);
  if (event == FL_KEYBOARD && Fl::focus() == this && active_r() && gui::IsActionKey()) {
    do_callback();
    return 1;
  }
  const int result = Fl_Button::handle(event);
  // The look is recorded after the toolkit's handling, so only changes made in the switch count.
  Fl_Image* const image_before = image();
  Fl_Image* const deimage_before = deimage();
  const Fl_Color colour_before = labelcolor();
  switch (event) {
    case FL_PUSH:
      if (active() && saved_label_color_) labelcolor(saved_label_color_);
      if (normal_image_) image(normal_image_);
      break;
    case FL_ENTER:
    case FL_MOVE:
      if (active() && hover_label_color_) {
        // The normal label colour is saved once, before the hover colour first replaces it.
        if (!saved_label_color_) saved_label_color_ = labelcolor();
        labelcolor(hover_label_color_);
      }
      SetCursor(FL_CURSOR_HAND);
      if (!normal_image_) normal_image_ = image();
      // Under the mouse the hover picture becomes the image. normal_image_ keeps the original for
      // FL_LEAVE and FL_PUSH.
      if (deimage()) image(deimage());
      break;
    case FL_LEAVE:
      if (active() && saved_label_color_) labelcolor(saved_label_color_);
      SetCursor(FL_CURSOR_DEFAULT);
      if (normal_image_) image(normal_image_);
      break;
    case FL_DEACTIVATE:
      if (!normal_image_) normal_image_ = image();
      if (!hover_image_) hover_image_ = deimage();
      // The current label colour and the hover picture are kept so that FL_ACTIVATE can restore
      // them.
      saved_label_color_ = labelcolor();
      labelcolor(inactive_label_color_);
      deimage(inactive_image_);
      break;
    case FL_ACTIVATE:
      if (!normal_image_) normal_image_ = image();
      if (!hover_image_) hover_image_ = deimage();
      labelcolor(saved_label_color_);
      // Reactivation puts the hover picture back into deimage and restores the saved label colour.
      deimage(hover_image_);
      break;
    default:
      return result;
  }
  // Mouse moves arrive in streams; repaint only when the look changed.
  const bool changed =
      image() != image_before || deimage() != deimage_before || labelcolor() != colour_before;
  // Every event other than a move repaints.
  if (changed || event != FL_MOVE) gui::RedrawBehind(*this);
  return result;
}

// It is always 25 x 20 with no label, so only the picture is drawn.
ImageCheckbox::ImageCheckbox(int x, int y, int, int, const char*)
    : Fl_Button(x, y, 25, 20, nullptr) {
  type(FL_TOGGLE_BUTTON);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  activate();
}

ImageCheckbox::~ImageCheckbox() = default;

void ImageCheckbox::LoadImages() {
  unchecked_ = gui::CheckboxNormalImage();
  inactive_ = gui::CheckboxDisabledImage();
  checked_ = gui::CheckboxActiveImage();
  checked_hover_ = gui::CheckboxActiveHoverImage();
  unchecked_hover_ = gui::CheckboxNormalHoverImage();
  // Goes through the value override, so the checked picture shows at once.
  value(1);
}

int ImageCheckbox::value(int v) {
  // Nonzero means the value changed; the picture is refreshed either way.
  const int changed = Fl_Button::value(v);
  ShowPicture(ValuePicture());
  return changed;
}

Fl_Image* ImageCheckbox::ValuePicture() const { return Fl_Button::value() ? checked_ : unchecked_; }

void ImageCheckbox::ShowPicture(Fl_Image* picture) {
  image(picture);
  gui::RedrawBehind(*this);
}

void ImageCheckbox::draw() {
  // The image is null until a value has been set, so the value's picture is chosen here.
  if (!image()) image(ValuePicture());
  draw_label();
  if (gui::FocusMarkShown(*this) && image()) {
    // The toolkit draws a picture aligned left inside 3 pixels in, centred
    // in the height.
    gui::DrawFocusOutline(x() + 3, y() + (h() - image()->h()) / 2, image()->w(), image()->h(), 3);
  }
}

void ImageCheckbox::Toggle() {
  // The override updates the picture before the callback sees the new value.
  value(!Fl_Button::value());
  do_callback();
}

int ImageCheckbox::handle(int event) {
  gui::FollowFocusEvent(*this, event);
  if (event == FL_KEYBOARD && Fl::focus() == this && active_r() && gui::IsActionKey()) {
    // Returning 0 leaves Enter unhandled, so the page can act on it.
    if (gui::IsEnterKey() && !enter_toggles_) return 0;
    Toggle();
    return 1;
  }
  const int result = Fl_Button::handle(event);
  switch (event) {
    case FL_RELEASE:
    case FL_LEAVE:
      // After a release or when the mouse leaves, the hover picture gives way to the plain picture
      // for the value.
      if (active()) ShowPicture(ValuePicture());
      break;
    case FL_MOVE:
      if (active()) {
        Fl_Image* hover = Fl_Button::value() ? checked_hover_ : unchecked_hover_;
        // Mouse moves arrive in streams; repaint only when the look changes.
        if (hover != image()) ShowPicture(hover);
      }
      break;
    case FL_DEACTIVATE:
      // Deactivation shows the inactive picture whatever the value.
      ShowPicture(inactive_);
      break;
    case FL_ACTIVATE:
      ShowPicture(ValuePicture());
      break;
    default:
      break;
  }
  return result;
}

}  // namespace lzelvo_setup
