/*
 * Creates the window's building blocks, each a widget added to the group being built with its
 * font, colours, alignment and pictures set, plus two helpers that rewrite a label and fill a path
 * field. PrimaryButton and SecondaryButton build on Button, and FolderButton ties a Change button
 * to a PathField, narrowing the field's visible text so it ends before the button. A path field
 * rests inactive after PathField and after each SetPathField, so the page's focus handling must
 * activate it before it can be edited.
 */
#include "gui/page_widgets.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tooltip.H>

#include <string>

#include "base/build_constants.h"
#include "gui/flu_button.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/palette.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {

namespace {

// Sets the label font and size together; every builder below that shows text goes through it.
void Font(Fl_Widget* w, Fl_Font font, int size) {
  w->labelfont(font);
  w->labelsize(size);
}

}  // namespace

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

// The base of PrimaryButton and SecondaryButton: with no box, only the pictures and the label are
// drawn over the window's background.
ImageButton* Button(int x, int y, int w, int h, const char* text, Fl_Font font, int size,
                    Fl_Color color, Fl_Align align, Fl_Image* picture, Fl_Image* hover) {
  ImageButton* b = new ImageButton(x, y, w, h, text);
  b->box(FL_NO_BOX);
  Font(b, font, size);
  b->labelcolor(color);
  b->align(align);
  b->image(picture);
  b->deimage(hover);
  return b;
}

// Adds the inactive picture and text colour, so a button that may not be pressed yet looks
// disabled.
ImageButton* PrimaryButton(int x, int y, int w, int h, const char* text, int size) {
  ImageButton* b = Button(x, y, w, h, text, kMedium, size, palette::kWhite, kBackdrop,
                          PrimaryButtonImage(), PrimaryButtonHoverImage());
  b->inactiveImage(ButtonDisabledImage());
  b->inactiveLabelColor(palette::kInactiveText);
  return b;
}

ImageButton* SecondaryButton(int x, int y, int w, int h, const char* text) {
  ImageButton* b = Button(x, y, w, h, text, kMedium, 14, palette::kAccent, kBackdrop,
                          SecondaryButtonImage(), SecondaryButtonHoverImage());
  b->hoverLabelColor(palette::kWhite);
  return b;
}

TextEdit* PathField(int x, int y, int w, int h) {
  TextEdit* e = new TextEdit(x, y, w, h);
  e->box(FL_NO_BOX);
  Font(e, kRegular, 14);
  e->textfont(kRegular);
  e->textsize(14);
  e->align(kBackdropLeftInside);
  e->image(PathFieldImage());
  e->color(palette::kFieldBackground);
  // Starts inactive, the same resting state SetPathField leaves it in; gui::FocusControl activates
  // it when the focus reaches it.
  e->deactivate();
  return e;
}

namespace {

class ChangeFolderButton : public ImageButton {
 public:
  ChangeFolderButton(int x, int y, int w, TextEdit* field,
                     const std::function<void(TextEdit*)>& choose)
      : ImageButton(x, y, w, 40, TextTable::Get(TextChangeDir).c_str()),
        field_(field),
        choose_(choose) {
    // The lambda captures nothing, so it fits the toolkit's plain callback pointer; it recovers
    // the button from the widget it is given, and an empty function does nothing.
    callback([](Fl_Widget* button, void*) {
      auto* self = static_cast<ChangeFolderButton*>(button);
      if (self->choose_) self->choose_(self->field_);
    });
  }

 private:
  TextEdit* field_;
  // A reference, not a copy: the function is read at each press, so it must outlive the button.
  const std::function<void(TextEdit*)>& choose_;
};

}  // namespace

ImageButton* FolderButton(int x, int y, int w, TextEdit* field,
                          const std::function<void(TextEdit*)>& choose, Fl_Color color,
                          Fl_Align align) {
  ImageButton* b = new ChangeFolderButton(x, y, w, field, choose);
  b->box(FL_NO_BOX);
  Font(b, kRegular, 12);
  b->labelcolor(color);
  b->align(align);
  b->image(FolderButtonImage());
  b->deimage(FolderButtonHoverImage());
  // The field shows text only up to 4 pixels short of the button; a field at x 262 and a button at
  // x 556 leave 290 pixels visible.
  field->visibleWidth(b->x() - field->x() - 4);
  return b;
}

ImageCheckbox* Checkbox(int x, int y) {
  ImageCheckbox* c = new ImageCheckbox(x, y, 25, 20);
  c->box(FL_NO_BOX);
  c->align(kImageBesideText);
  c->LoadImages();
  return c;
}

Flu_Link_Button* Link(int x, int y, int w, int h, const char* text, Fl_Align align) {
  Flu_Link_Button* l = new Flu_Link_Button(x, y, w, h, text);
  Font(l, kRegular, 14);
  l->labelcolor(palette::kAccent);
  l->hoverLabelColor(palette::kLightText);
  l->align(align);
  // The background picture shows through: a box in the link's colour
  // would stand out past the text.
  l->box(FL_NO_BOX);
  return l;
}

Progress* Bar(int x, int y, int w, int h) {
  Progress* p = new Progress(x, y, w, h);
  p->align(kBackdropInside);
  p->LoadImages();
  return p;
}

}  // namespace gui

void ApplyGameTitle(Fl_Widget* widget) {
  if (!widget || !widget->label()) return;
  const std::string label = widget->label();
  if (label.find("%s") == std::string::npos) return;
  // copy_label makes the widget own the new text, because the local string is gone once this
  // returns.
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
  // Cursor and mark both at 0 scroll the field back to the start of the path; the deactivate below
  // then returns the field to its resting state.
  edit->insert_position(0, 0);
  edit->deactivate();
}

}  // namespace lzelvo_setup
