// A single-line path field drawn over a backdrop picture. The GUI thread owns
// it.
#pragma once

#include <FL/Fl_Input.H>

#include <functional>
#include <string>

namespace lzelvo_setup {

// A toolkit input that stays inactive (greyed) except while the mouse is over
// it or it has the keyboard focus, refuses keystrokes whose first byte is one
// of the characters not allowed in a folder name
// ( ) \ : * ? " < > | , ' / { } [ ] ` ~ ^ ; # % !
// and, when it loses the keyboard focus empty, takes back the value it had
// when the mouse first entered it or it first took the focus. Pasted text is
// not filtered. Its image is drawn as a backdrop centred behind the text.
// The pages' Tab reaches it while it rests inactive (gui::FocusControl makes
// it active first), and while the keyboard is in use the focused field's
// backdrop is outlined (gui/focus_mark.h). Enter is left to the page.
class TextEdit : public Fl_Input {
 public:
  TextEdit(int x, int y, int w, int h, const char* label = nullptr);
  ~TextEdit() override;

  int handle(int event) override;

  // The value kept for the restore; empty until the mouse first enters or
  // the field first takes the focus.
  const std::string& savedValue() const { return saved_value_; }
  // True for a byte that a keystroke may not start with.
  static bool IsForbidden(char c);

  // While inactive, the value is shown cut in the middle with "…" so that
  // it fits into the first `width` pixels (what is not under the button
  // beside it); 0 shows it whole, from its start. The value itself is never
  // changed.
  void visibleWidth(int width) { visible_width_ = width; }
  int visibleWidth() const { return visible_width_; }

 protected:
  void draw() override;

 private:
  std::string saved_value_;
  int visible_width_ = 0;
};

// `text` cut in the middle with "…" (UTF-8, whole characters only) so that
// `measure` of the result is at most `width`; the end of the text (a path's
// last folders) keeps at least as many characters as the start. `text`
// itself when it fits; "…" alone when nothing else does.
std::string ElideMiddle(const std::string& text, int width,
                        const std::function<int(const std::string&)>& measure);
// The width in pixels of a text in the toolkit's `font` of `size` (GUI
// thread), for ElideMiddle and BreakPathLines.
std::function<int(const std::string&)> WidthInFont(Fl_Font font, int size);
// ElideMiddle measured in the toolkit's `font` of `size` (GUI thread).
std::string ElideMiddleInFont(const std::string& text, int width, Fl_Font font, int size);

// `path` broken into lines of at most `width` by `measure`, each line ending
// after a folder separator ('/' or '\\') where one fits, else after the most
// whole UTF-8 characters that fit (at least one). Joining the lines gives
// `path` back. For a tooltip that stays near its field.
std::string BreakPathLines(const std::string& path, int width,
                           const std::function<int(const std::string&)>& measure);

}  // namespace lzelvo_setup
