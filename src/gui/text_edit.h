// A single-line path field drawn over a backdrop picture. The GUI thread owns
// it.
#pragma once

#include <FL/Fl_Input.H>

#include <string>

namespace lzelvo_setup {

// A toolkit input that stays inactive (greyed) except while the mouse is over
// it, refuses keystrokes whose first byte is one of the characters not
// allowed in a folder name ( ) \ : * ? " < > | , ' / { } [ ] ` ~ ^ ; # % !
// and, when it loses the keyboard focus empty, takes back the value it had
// when the mouse first entered it. Pasted text is not filtered. Its image is
// drawn as a backdrop centred behind the text.
class TextEdit : public Fl_Input {
 public:
  TextEdit(int x, int y, int w, int h, const char* label = nullptr);
  ~TextEdit() override;

  int handle(int event) override;

  // The value kept for the restore; empty until the mouse first enters.
  const std::string& savedValue() const { return saved_value_; }
  // True for a byte that a keystroke may not start with.
  static bool IsForbidden(char c);

 protected:
  void draw() override;

 private:
  std::string saved_value_;
};

}  // namespace lzelvo_setup
