/*
 * A single-line path field drawn over a centred backdrop picture, plus the text helpers it and its
 * callers use. handle() keeps the field inactive except under the pointer or with the focus,
 * undoes keystrokes starting with a forbidden byte and restores the remembered value when focus
 * leaves an empty field; draw() paints the backdrop, then either the stock input or, while
 * inactive with a visible width set, the value cut in the middle. ElideMiddle and BreakPathLines
 * take a measuring function, so WidthInFont can feed them toolkit font widths while other callers
 * pass any measure.
 */
#include "gui/text_edit.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <cstring>
#include <vector>

#include "gui/focus_mark.h"
#include "gui/redraw.h"

namespace lzelvo_setup {

namespace {
// The same 24 characters the class comment lists; the static_assert below keeps the two in step,
// since sizeof counts the terminating NUL.
constexpr char kForbidden[] = "()\\:*?\"<>|,'/{}[]`~^;#%!";
static_assert(sizeof(kForbidden) - 1 == 24, "24 forbidden characters");
}  // namespace

TextEdit::TextEdit(int x, int y, int w, int h, const char* label) : Fl_Input(x, y, w, h, label) {}

TextEdit::~TextEdit() = default;

// The '\0' test is needed because strchr finds the terminator of kForbidden, so without it a NUL
// byte would count as forbidden.
bool TextEdit::IsForbidden(char c) { return c != '\0' && std::strchr(kForbidden, c) != nullptr; }

void TextEdit::draw() {
  // The inactive picture is used only when one is set; otherwise the normal image serves in both
  // states. No picture means no backdrop and no focus outline.
  if (Fl_Image* picture = (!active_r() && deimage()) ? deimage() : image()) {
    const int px = x() + (w() - picture->w()) / 2, py = y() + (h() - picture->h()) / 2;
    picture->draw(px, py);
    if (gui::FocusMarkShown(*this)) {
      gui::DrawFocusOutline(px, py, picture->w(), picture->h(), 4);
    }
  }
  // An active field, or one with no visible width set, is drawn by the stock input with its full
  // value.
  if (active_r() || visible_width_ <= 0) {
    Fl_Input::draw();
    return;
  }
  // Inactive: the path's both ends in view, drawn where the input draws its
  // text.
  const std::string shown =
      ElideMiddleInFont(std::string(value(), static_cast<std::size_t>(size())), visible_width_ - 6,
                        textfont(), textsize());
  // The text starts 3 pixels in and is elided to visible_width_ - 6, so it ends 3 pixels before
  // the visible edge; the clip box of visible_width_ - 3 ends exactly at that edge.
  fl_font(textfont(), textsize());
  fl_color(fl_inactive(textcolor()));
  fl_draw(shown.c_str(), x() + 3, y(), visible_width_ - 3, h(), FL_ALIGN_LEFT | FL_ALIGN_CLIP);
}

// Binary search over how many characters to keep. Example: ten one-byte characters, low 0, high
// 10: the first try is total 5, split into head 2 and tail 3; if that fits, low becomes 5 and the
// next try is 8 (head 4, tail 4), else high becomes 4. When even zero characters fail, best stays
// 0 and 0 and compose returns the ellipsis alone.
std::string ElideMiddle(const std::string& text, int width,
                        const std::function<int(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";
  // Character starts, so that a cut never splits a UTF-8 sequence.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const std::size_t count = starts.size();
  // head and tail count characters, not bytes; head == count or tail == 0 map to the text's end,
  // so compose(0, 0) is "…" with nothing around it.
  auto compose = [&](std::size_t head, std::size_t tail) {
    const std::size_t head_end = head < count ? starts[head] : text.size();
    const std::size_t tail_start = tail > 0 ? starts[count - tail] : text.size();
    return text.substr(0, head_end) + kEllipsis + text.substr(tail_start);
  };
  // The most characters that fit, the end getting the larger half.
  std::size_t best_head = 0, best_tail = 0;
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t total = (low + high + 1) / 2;
    const std::size_t head = total / 2, tail = total - head;
    if (measure(compose(head, tail)) <= width) {
      low = total;
      best_head = head;
      best_tail = tail;
    } else {
      high = total - 1;
    }
  }
  return compose(best_head, best_tail);
}

// Example: "C:/Games/Big" with a width holding ten characters; the loop fits "C:/Games/B", the
// last separator ends at byte 9, so the first line is "C:/Games/" and the next starts at "Big".
// The fit_end > line_start test always takes the first character, so each line holds at least one
// and the loop always advances.
std::string BreakPathLines(const std::string& path, int width,
                           const std::function<int(const std::string&)>& measure) {
  std::string broken;
  std::size_t line_start = 0;
  while (line_start < path.size()) {
    // The longest run of whole characters from line_start that fits, and the
    // last separator in it.
    std::size_t fit_end = line_start, separator_end = 0;
    for (std::size_t i = line_start; i < path.size();) {
      std::size_t next = i + 1;
      while (next < path.size() && (static_cast<unsigned char>(path[next]) & 0xC0) == 0x80) ++next;
      if (fit_end > line_start && measure(path.substr(line_start, next - line_start)) > width)
        break;
      fit_end = next;
      if (path[i] == '/' || path[i] == '\\') separator_end = next;
      i = next;
    }
    // A line that reaches the path's end is kept whole; otherwise it is cut after its last
    // separator, if it has one.
    const std::size_t end =
        fit_end < path.size() && separator_end > line_start ? separator_end : fit_end;
    if (!broken.empty()) broken += '\n';
    broken.append(path, line_start, end - line_start);
    line_start = end;
  }
  return broken;
}

int TextEdit::handle(int event) {
  gui::FollowFocusEvent(*this, event);
  // Taken before the input handles the event, so a refused keystroke can be undone by putting this
  // value back.
  const std::string before(value(), static_cast<std::size_t>(size()));
  const int result = Fl_Input::handle(event);
  switch (event) {
    case FL_ENTER:
      // Saved only while nothing is saved yet, so the value from the first entry or focus is what
      // an emptied field returns to.
      if (saved_value_.empty()) saved_value_.assign(value(), static_cast<std::size_t>(size()));
      activate();
      break;
    case FL_FOCUS:
      if (saved_value_.empty()) saved_value_.assign(value(), static_cast<std::size_t>(size()));
      break;
    case FL_UNFOCUS:
      // Restore before deactivate, so the inactive look shows the remembered path rather than an
      // empty field.
      if (size() == 0) value(saved_value_.c_str());
      deactivate();
      break;
    case FL_LEAVE:
      // Not being typed into: back to the look that shows the path's end.
      if (Fl::focus() != this) deactivate();
      break;
    case FL_KEYBOARD: {
      const char* text = Fl::event_text();
      // Only the first byte of the event text is checked; the field's value is reset after the
      // input has already inserted the text.
      if (text && IsForbidden(text[0])) value(before.data(), static_cast<int>(before.size()));
      break;
    }
    case FL_MOVE:
      return result;  // nothing about the field changes with the pointer's moves
    default:
      break;
  }
  // Every event except pointer moves ends here, whether or not the input used it.
  gui::RedrawBehind(*this);
  return result;
}

}  // namespace lzelvo_setup

namespace lzelvo_setup {

// The font is set inside each call, so the measure stays correct even when other drawing changed
// the current font between calls.
std::function<int(const std::string&)> WidthInFont(Fl_Font font, int size) {
  return [font, size](const std::string& part) {
    fl_font(font, size);
    return static_cast<int>(fl_width(part.c_str(), static_cast<int>(part.size())));
  };
}

std::string ElideMiddleInFont(const std::string& text, int width, Fl_Font font, int size) {
  return ElideMiddle(text, width, WidthInFont(font, size));
}

}  // namespace lzelvo_setup
