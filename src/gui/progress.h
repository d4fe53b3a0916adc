// A thin outline frame, and the progress bar drawn from three picture pieces
// on top of it. Both draw no box and no label; the GUI thread owns them.
#pragma once

#include <FL/Fl_Widget.H>

#include <vector>

class Fl_Image;

namespace lzelvo_setup {

// A 1-pixel outline in the widget's colour, with rounded corners of
// `radius` pixels, `inset` pixels inside the widget's edges. With radius 0
// the outline is a rectangle whose right and bottom sides lie on x + w and
// y + h. Nothing else is drawn.
class ColorBorder : public Fl_Widget {
 public:
  ColorBorder(int x, int y, int w, int h, const char* label = nullptr);
  ~ColorBorder() override;

  int radius() const { return radius_; }
  void radius(int r) { radius_ = r; }
  int inset() const { return inset_; }
  void inset(int i) { inset_ = i; }

 protected:
  void draw() override;

 private:
  int radius_ = 0;
  int inset_ = 0;
};

// A 1-pixel outline in the current drawing colour around (x, y, w, h) with
// corners of radius `r`: the right and bottom sides lie on x + w and y + h;
// with r = 0 a rectangle. Leaves the default line style.
void DrawRoundedOutline(int x, int y, int w, int h, int r);

// The bar: a left end, a tiled middle and a right end, drawn at the widget's
// top edge in the pieces' own height, as wide as the value's share of the
// widget's width. The widget's height and colours play no part.
class Progress : public ColorBorder {
 public:
  Progress(int x, int y, int w, int h, const char* label = nullptr);
  ~Progress() override;

  // Setters mark the bar's area for repainting (including what lies under
  // it), so a bar that shrinks leaves nothing behind.
  float value() const { return value_; }
  void value(float v);
  float minimum() const { return minimum_; }
  void minimum(float v);
  float maximum() const { return maximum_; }
  void maximum(float v);

  // Sets the three pieces from the shared pictures ProgressLeftImage,
  // ProgressCenterImage and ProgressRightImage (gui/images.h).
  void LoadImages();

 protected:
  void draw() override;

 private:
  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 100;
  Fl_Image* left_ = nullptr;
  Fl_Image* centre_ = nullptr;
  Fl_Image* right_ = nullptr;
};

namespace internal {

// Where the pieces of a bar go, relative to the widget's x. `visible` is
// false when nothing is drawn.
struct ProgressLayout {
  bool visible = false;
  int fill = 0;            // length of the bar in pixels
  int middle = 0;          // width of the clip for the middle tiles (0: no tiles)
  int right_x = 0;         // x offset of the right piece
  std::vector<int> tiles;  // x offsets of the middle tiles
};

// The layout for `value` between `minimum` and `maximum` on a widget `width`
// pixels wide with pieces of the given widths. The fill is
// (value - minimum) * width / (maximum - minimum) in single precision,
// truncated, at most `width`; a fill below 1, a value of 0 or less, bounds
// that are equal or reversed, and a fill too short for both ends draw
// nothing. Middle tiles are laid only with a positive centre width.
ProgressLayout LayoutProgress(float value, float minimum, float maximum, int width, int left_width,
                              int centre_width, int right_width);

}  // namespace internal
}  // namespace lzelvo_setup
