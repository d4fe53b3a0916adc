// A button that lightens under the mouse, and its hyperlink form. The GUI
// thread owns them.
#pragma once

#include <FL/Fl_Button.H>

namespace lzelvo_setup {

// A toolkit button whose colour and selection colour are derived from a base
// colour pair: the base colours normally, a lighter mix with white while the
// mouse is over an active button. In link mode it draws its label as a
// left-aligned hyperlink text (in the hover label colour while the mouse is
// over the text), underlined always or only under the mouse, with the hand
// cursor over the text. It takes the keyboard focus (Tab), and Space or Enter
// press it while it has it; no focus frame is drawn: while the keyboard is in
// use (gui/focus_mark.h) a focused link looks as under the mouse, in the
// hover label colour and underlined.
class Flu_Button : public Fl_Button {
 public:
  Flu_Button(int x, int y, int w, int h, const char* label = nullptr);
  ~Flu_Button() override;

  bool linkMode() const { return link_mode_; }
  void linkMode(bool on) { link_mode_ = on; }
  bool underlineOnlyOnHover() const { return underline_only_on_hover_; }
  void underlineOnlyOnHover(bool on) { underline_only_on_hover_ = on; }
  Fl_Color baseColor() const { return base_color_; }
  void baseColor(Fl_Color c) { base_color_ = c; }
  Fl_Color baseSelectionColor() const { return base_selection_color_; }
  void baseSelectionColor(Fl_Color c) { base_selection_color_ = c; }
  Fl_Color hoverLabelColor() const { return hover_label_color_; }
  void hoverLabelColor(Fl_Color c) { hover_label_color_ = c; }
  // True while the mouse is over the label text (link mode).
  bool hovering() const { return hovering_; }

  int handle(int event) override;

 protected:
  void draw() override;

 private:
  void UpdateHover();
  void Repaint();

  bool link_mode_ = false;
  bool underline_only_on_hover_ = false;
  int text_x_ = 0, text_y_ = 0, text_w_ = 0, text_h_ = 0;
  bool hovering_ = false;
  Fl_Color base_color_ = FL_GRAY;
  Fl_Color base_selection_color_ = FL_GRAY;
  Fl_Color hover_label_color_ = 0;
};

// A Flu_Button in link mode, 20 pixels high whatever height is passed, flat
// box, underlined only under the mouse, black text that turns blue under the
// mouse until told otherwise.
class Flu_Link_Button : public Flu_Button {
 public:
  Flu_Link_Button(int x, int y, int w, int h, const char* label = nullptr);
  ~Flu_Link_Button() override;
};

}  // namespace lzelvo_setup
