/*
 * Draws a thin outline frame and a bar built from three pictures. ColorBorder and
 * DrawRoundedOutline trace four quarter arcs joined by four straight sides. Progress stores its
 * value and bounds, and each setter repaints through RedrawBehind. Drawing asks
 * internal::LayoutProgress, which depends only on the numbers and piece widths, where the ends and
 * middle tiles go, and draws nothing until LoadImages has set all three pieces.
 */
#include "gui/progress.h"

#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include "gui/images.h"
#include "gui/redraw.h"

namespace lzelvo_setup {

ColorBorder::ColorBorder(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label) {}

ColorBorder::~ColorBorder() = default;

void ColorBorder::draw() {
  fl_color(color());
  // The inset shrinks every side, so the outline is w - 2 * inset wide.
  DrawRoundedOutline(x() + inset_, y() + inset_, w() - 2 * inset_, h() - 2 * inset_, radius_);
}

void DrawRoundedOutline(int x, int y, int w, int h, int r) {
  fl_line_style(FL_SOLID, 1);
  // Angles run counterclockwise from three o'clock; each entry is the quarter circle of one
  // corner, and the straight sides below join the ends of the arcs.
  const struct {
    double cx, cy, start, end;
  } arcs[] = {
      {double(x + r), double(y + r), 90, 180},
      {double(x + w - r), double(y + r), 0, 90},
      {double(x + w - r), double(y + h - r), 270, 360},
      {double(x + r), double(y + h - r), 180, 270},
  };
  for (const auto& a : arcs) {
    fl_begin_line();
    fl_arc(a.cx, a.cy, r, a.start, a.end);
    fl_end_line();
  }
  fl_line(x + r, y, x + w - r, y);
  fl_line(x + w, y + r, x + w, y + h - r);
  fl_line(x + w - r, y + h, x + r, y + h);
  fl_line(x, y + h - r, x, y + r);
  fl_line_style(0);
}

Progress::Progress(int x, int y, int w, int h, const char* label)
    : ColorBorder(x, y, w, h, label) {}

Progress::~Progress() = default;

void Progress::value(float v) {
  value_ = v;
  gui::RedrawBehind(*this);
}

void Progress::minimum(float v) {
  minimum_ = v;
  gui::RedrawBehind(*this);
}

void Progress::maximum(float v) {
  maximum_ = v;
  gui::RedrawBehind(*this);
}

void Progress::LoadImages() {
  left_ = gui::ProgressLeftImage();
  centre_ = gui::ProgressCenterImage();
  right_ = gui::ProgressRightImage();
}

void Progress::draw() {
  if (!left_ || !centre_ || !right_) return;
  const internal::ProgressLayout layout = internal::LayoutProgress(
      value_, minimum_, maximum_, w(), left_->w(), centre_->w(), right_->w());
  if (!layout.visible) return;
  left_->draw(x(), y());
  if (layout.middle > 0 && !layout.tiles.empty()) {
    // The clip ends where the right piece starts, so a last tile that begins exactly there cannot
    // cover it.
    fl_push_clip(x() + left_->w(), y(), layout.middle, centre_->h());
    for (int tile : layout.tiles) centre_->draw(x() + tile, y());
    fl_pop_clip();
  }
  right_->draw(x() + layout.right_x, y());
}

namespace internal {

ProgressLayout LayoutProgress(float value, float minimum, float maximum, int width, int left_width,
                              int centre_width, int right_width) {
  ProgressLayout layout;
  if (!(value > 0)) return layout;
  // Equal or reversed bounds, and NaN, fail this test; the division below
  // therefore never yields an infinite or undefined fill.
  if (!(maximum > minimum)) return layout;
  const float share = (value - minimum) * static_cast<float>(width) / (maximum - minimum);
  int fill = 0;
  if (share >= static_cast<float>(width)) {
    fill = width;
  } else if (share >= 1.0f) {
    fill = static_cast<int>(share);
  }
  layout.fill = fill;
  // A share under 1 leaves fill at 0, and a fill shorter than both end pieces together would make
  // them overlap, so in either case nothing is drawn.
  if (fill < left_width + right_width || fill == 0) return layout;
  layout.visible = true;
  // For example, a value of 50 in 0..100 on a bar 200 wide gives a fill of 100; with ends 10 wide
  // and a centre 8 wide, right_x is 90, middle is 80, and the tiles start at 10, 18, and so on up
  // to 90.
  layout.right_x = fill - right_width;
  layout.middle = fill - right_width - left_width;
  if (layout.middle > 0 && centre_width > 0) {
    for (int pos = left_width; pos <= fill - right_width; pos += centre_width) {
      layout.tiles.push_back(pos);
    }
  }
  return layout;
}

}  // namespace internal
}  // namespace lzelvo_setup
