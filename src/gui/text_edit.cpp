#include "gui/text_edit.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <cstring>

#include "gui/redraw.h"

namespace lzelvo_setup {

namespace {
constexpr char kForbidden[] = "()\\:*?\"<>|,'/{}[]`~^;#%!";
static_assert(sizeof(kForbidden) - 1 == 24, "24 forbidden characters");
}  // namespace

TextEdit::TextEdit(int x, int y, int w, int h, const char* label) : Fl_Input(x, y, w, h, label) {}

TextEdit::~TextEdit() = default;

bool TextEdit::IsForbidden(char c) { return c != '\0' && std::strchr(kForbidden, c) != nullptr; }

void TextEdit::draw() {
  if (Fl_Image* picture = (!active_r() && deimage()) ? deimage() : image()) {
    picture->draw(x() + (w() - picture->w()) / 2, y() + (h() - picture->h()) / 2);
  }
  Fl_Input::draw();
}

int TextEdit::handle(int event) {
  const std::string before(value(), static_cast<std::size_t>(size()));
  const int result = Fl_Input::handle(event);
  switch (event) {
    case FL_ENTER:
      if (saved_value_.empty()) saved_value_.assign(value(), static_cast<std::size_t>(size()));
      activate();
      break;
    case FL_UNFOCUS:
      if (size() == 0) value(saved_value_.c_str());
      deactivate();
      break;
    case FL_KEYBOARD: {
      const char* text = Fl::event_text();
      if (text && IsForbidden(text[0])) value(before.data(), static_cast<int>(before.size()));
      break;
    }
    case FL_MOVE:
      return result;  // nothing about the field changes with the pointer's moves
    default:
      break;
  }
  gui::RedrawBehind(*this);
  return result;
}

}  // namespace lzelvo_setup
