// The window's building blocks: each creates one widget in the group being
// built, with its font, colours (gui/palette.h) and alignment, and its
// pictures loaded. The pages (start_page.h and the others) are made of them.
// GUI thread only; the widgets belong to the group they are created in.
#pragma once

#include <FL/Enumerations.H>

#include <functional>

class Fl_Box;
class Fl_Image;
class Fl_Widget;

namespace lzelvo_setup {

class Flu_Link_Button;
class ImageButton;
class ImageCheckbox;
class Progress;
class TextEdit;

namespace gui {

// The embedded fonts by their toolkit number (LoadFonts registers them).
inline constexpr Fl_Font kRegular = 0;  // "Roboto"
inline constexpr Fl_Font kMedium = 1;   // "Roboto Medium"

inline constexpr Fl_Align kLeftInside = FL_ALIGN_LEFT | FL_ALIGN_INSIDE;
inline constexpr Fl_Align kRightInside = FL_ALIGN_RIGHT | FL_ALIGN_INSIDE;
inline constexpr Fl_Align kBackdrop = FL_ALIGN_IMAGE_BACKDROP;
inline constexpr Fl_Align kBackdropInside = FL_ALIGN_IMAGE_BACKDROP | FL_ALIGN_INSIDE;
inline constexpr Fl_Align kBackdropLeftInside = FL_ALIGN_IMAGE_BACKDROP | kLeftInside;
inline constexpr Fl_Align kImageBesideText = FL_ALIGN_IMAGE_NEXT_TO_TEXT | kLeftInside;
inline constexpr Fl_Align kWrapLeftInside = FL_ALIGN_WRAP | kLeftInside;

// A text without a box.
Fl_Box* Label(int x, int y, int w, int h, const char* text, Fl_Font font, int size, Fl_Color color,
              Fl_Align align);
// A picture centred in its box.
Fl_Box* Picture(int x, int y, int w, int h, Fl_Image* image);
// A picture button: `picture` normally, `hover` under the mouse; no box.
ImageButton* Button(int x, int y, int w, int h, const char* text, Fl_Font font, int size,
                    Fl_Color color, Fl_Align align, Fl_Image* picture, Fl_Image* hover);
// A primary button (Install, Start): white text on the primary picture, the
// disabled picture and text colour while inactive.
ImageButton* PrimaryButton(int x, int y, int w, int h, const char* text, int size);
// A secondary button (Cancel, Back): accent text, white under the mouse.
ImageButton* SecondaryButton(int x, int y, int w, int h, const char* text);
// An inactive path field over the field picture (SetPathField fills it).
TextEdit* PathField(int x, int y, int w, int h);
// The Change button of a path field, 40 high at (x, y) and `w` wide: the
// field shows its path in what the button leaves visible, and pressing the
// button runs `choose` with the field (read when pressed; it must outlive
// the button, and may be empty).
ImageButton* FolderButton(int x, int y, int w, TextEdit* field,
                          const std::function<void(TextEdit*)>& choose, Fl_Color color,
                          Fl_Align align);
// A check box drawn from pictures, checked.
ImageCheckbox* Checkbox(int x, int y);
// A link: accent text, light under the mouse, the background showing through.
Flu_Link_Button* Link(int x, int y, int w, int h, const char* text, Fl_Align align);
// A progress bar drawn from pictures.
Progress* Bar(int x, int y, int w, int h);

}  // namespace gui

// Replaces the first "%s" of the widget's label by GetGameTitle() and gives
// the widget the result as its own copy. A label without "%s" (or none) is
// left alone.
void ApplyGameTitle(Fl_Widget* widget);

// Shows `path` in a path field: value, colours (gui/palette.h: cursor
// kSoftText, text and label kHintText, background kFieldBackground),
// insertion point and mark at 0 so the start of the path is in view, and the
// whole path as its tooltip in lines no wider than the field; then
// deactivates the field.
void SetPathField(TextEdit* edit, const char* path);

}  // namespace lzelvo_setup
