// Behaviour of the custom widgets that needs no screen: progress layout,
// picture and colour changes of buttons and check boxes, the path field's
// key filter and restore, the drag strip, and the title placeholder.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "base/build_constants.h"
#include "embedded/embedded_data.h"
#include "gui/image_button.h"
#include "gui/images.h"
#include "gui/page_widgets.h"
#include "gui/progress.h"
#include "gui/text_edit.h"
#include "gui/window_label.h"
#include "platform/window.h"

namespace lzelvo_setup {
namespace {

using internal::LayoutProgress;
using internal::ProgressLayout;

// Fill is the value's share of 385 pixels, truncated and kept within 0 to 385. For example, 50 of
// 100 gives 192.5, so 192, and 150 of 0 to 200 gives 288.75, so 288. The bar shows only when the
// fill holds both 10-pixel ends, so a value of 5 gives a fill of 19 but stays hidden. Equal or
// reversed bounds, a value below the minimum, and a value that is not a number all give 0.
TEST(ProgressLayoutTest, FillFollowsValueShareOfWidth) {
  struct Case {
    const char* name;
    float value, minimum, maximum;
    bool visible;
    int fill;
  };
  const Case cases[] = {
      {"half", 50, 0, 100, true, 192},
      {"too short for both ends", 5, 0, 100, false, 19},
      {"zero", 0, 0, 100, false, 0},
      {"negative", -3, 0, 100, false, 0},
      {"above maximum", 150, 0, 100, true, 385},
      {"full", 100, 0, 100, true, 385},
      {"equal bounds", 50, 100, 100, false, 0},
      {"reversed bounds", 50, 100, 0, false, 0},
      {"below minimum", 20, 50, 100, false, 0},
      {"second half of 0 to 200", 150, 0, 200, true, 288},
      {"not a number", std::nanf(""), 0, 100, false, 0},
  };
  for (const Case& c : cases) {
    const ProgressLayout layout = LayoutProgress(c.value, c.minimum, c.maximum, 385, 10, 4, 10);
    EXPECT_EQ(layout.visible, c.visible) << c.name;
    EXPECT_EQ(layout.fill, c.fill) << c.name;
  }
}

// With a fill of 192 the right piece starts at 192 - 10 = 182, and the middle spans 182 - 10 = 172
// pixels. Tiles start at 10 and step by 4 up to 182 itself, which gives (182 - 10) / 4 + 1 = 44
// tiles.
TEST(ProgressLayoutTest, HalfBarTilesMiddleUpToRightPiece) {
  const ProgressLayout layout = LayoutProgress(50, 0, 100, 385, 10, 4, 10);
  ASSERT_TRUE(layout.visible);
  EXPECT_EQ(layout.right_x, 182);
  EXPECT_EQ(layout.middle, 172);
  ASSERT_FALSE(layout.tiles.empty());
  EXPECT_EQ(layout.tiles.front(), 10);
  EXPECT_EQ(layout.tiles.back(), 182);
  EXPECT_EQ(layout.tiles.size(), 44u);
}

// With a centre width of 0 the full bar still shows, but it gets no tiles at all.
TEST(ProgressLayoutTest, PieceWithoutWidthIsNeverTiled) {
  const ProgressLayout layout = LayoutProgress(100, 0, 100, 385, 10, 0, 10);
  EXPECT_TRUE(layout.visible);
  EXPECT_TRUE(layout.tiles.empty());
  // Ends that failed to decode (width 0) still give a bar without a loop.
  EXPECT_TRUE(LayoutProgress(100, 0, 100, 385, 0, 0, 0).tiles.empty());
}

// Pictures for the buttons: only their identity matters here.
class PictureSet {
 public:
  // Each call wraps the one static pixel in a new 1 x 1 picture of depth 4, so every returned
  // pointer is distinct; the set keeps ownership of them.
  Fl_RGB_Image* Make() {
    static const unsigned char pixel[4] = {1, 2, 3, 255};
    images_.emplace_back(new Fl_RGB_Image(pixel, 1, 1, 4));
    return images_.back().get();
  }

 private:
  // Each test declares the set before its button, so the set is destroyed after the button and the
  // button never holds a freed picture.
  std::vector<std::unique_ptr<Fl_RGB_Image>> images_;
};

// Here the deimage doubles as the hover picture. Entering or moving over the button shows it with
// the hover text colour, and a press goes back to the normal look. A later move brings the hover
// look back until the pointer leaves.
TEST(ImageButtonTest, HoverPressAndLeaveSwapPictureAndColour) {
  PictureSet pictures;
  Fl_Image* normal = pictures.Make();
  Fl_Image* hover = pictures.Make();
  ImageButton button(0, 0, 180, 36, "Cancel");
  button.image(normal);
  button.deimage(hover);
  button.labelcolor(0x837FFF00);
  button.hoverLabelColor(0xFFFFFF00);

  struct Step {
    int event;
    Fl_Image* image;
    Fl_Color label;
  };
  const Step steps[] = {
      {FL_ENTER, hover, 0xFFFFFF00}, {FL_MOVE, hover, 0xFFFFFF00},   {FL_PUSH, normal, 0x837FFF00},
      {FL_MOVE, hover, 0xFFFFFF00},  {FL_LEAVE, normal, 0x837FFF00},
  };
  for (const Step& s : steps) {
    button.handle(s.event);
    EXPECT_EQ(button.image(), s.image) << "event " << s.event;
    EXPECT_EQ(button.labelcolor(), s.label) << "event " << s.event;
  }
}

// With no hover colour set, the text keeps its white on enter, while the picture still swaps to
// hover and back.
TEST(ImageButtonTest, WithoutHoverColourTextKeepsColourButPictureChanges) {
  PictureSet pictures;
  Fl_Image* normal = pictures.Make();
  Fl_Image* hover = pictures.Make();
  ImageButton button(0, 0, 110, 40, "CHANGE FOLDER");
  button.image(normal);
  button.deimage(hover);
  button.labelcolor(FL_WHITE);
  button.handle(FL_ENTER);
  EXPECT_EQ(button.labelcolor(), FL_WHITE);
  EXPECT_EQ(button.image(), hover);
  button.handle(FL_LEAVE);
  EXPECT_EQ(button.image(), normal);
}

// Deactivating puts the inactive colour on the text and the disabled picture in the deimage slot,
// while image stays normal. Activating restores the white text and the hover deimage, and hovering
// works again afterwards.
TEST(ImageButtonTest, DeactivateShowsInactiveLookAndActivateRestores) {
  PictureSet pictures;
  Fl_Image* normal = pictures.Make();
  Fl_Image* hover = pictures.Make();
  Fl_Image* disabled = pictures.Make();
  ImageButton button(0, 0, 180, 36, "BEGIN INSTALLATION");
  button.image(normal);
  button.deimage(hover);
  button.labelcolor(0xFFFFFF00);
  button.inactiveLabelColor(0x29292900);
  button.inactiveImage(disabled);

  button.deactivate();
  EXPECT_EQ(button.labelcolor(), 0x29292900u);
  EXPECT_EQ(button.deimage(), disabled);
  EXPECT_EQ(button.image(), normal);

  button.activate();
  EXPECT_EQ(button.labelcolor(), 0xFFFFFF00u);
  EXPECT_EQ(button.deimage(), hover);
  button.handle(FL_MOVE);
  EXPECT_EQ(button.image(), hover);
  button.handle(FL_LEAVE);
  EXPECT_EQ(button.image(), normal);
}

// With no inactive colour and no pictures set, deactivation leaves colour 0 and no deimage.
TEST(ImageButtonTest, UnsetInactiveColourDrawsBlackUntilActivated) {
  ImageButton button(0, 0, 180, 36, "BEGIN INSTALLATION");
  button.labelcolor(0xFFFFFF00);
  button.deactivate();
  EXPECT_EQ(button.labelcolor(), 0u);
  EXPECT_EQ(button.deimage(), nullptr);
  button.activate();
  EXPECT_EQ(button.labelcolor(), 0xFFFFFF00u);
}

// The box ignores the size and label it is given and takes 25 x 20 with no label. After LoadImages
// it starts checked, and its picture follows its value, hover (from a move until a leave) and
// active state.
TEST(ImageCheckboxTest, PictureFollowsValueHoverAndState) {
  ImageCheckbox box(0, 0, 100, 100, "ignored");
  EXPECT_EQ(box.w(), 25);
  EXPECT_EQ(box.h(), 20);
  EXPECT_EQ(box.label(), nullptr);
  box.LoadImages();
  EXPECT_EQ(box.value(), 1);
  EXPECT_EQ(box.image(), gui::CheckboxActiveImage());
  ASSERT_GT(gui::CheckboxActiveImage()->w(), 0) << "embedded PNG decodes";

  box.handle(FL_MOVE);
  EXPECT_EQ(box.image(), gui::CheckboxActiveHoverImage());
  box.handle(FL_LEAVE);
  EXPECT_EQ(box.image(), gui::CheckboxActiveImage());

  EXPECT_TRUE(box.value(0));
  EXPECT_EQ(box.image(), gui::CheckboxNormalImage());
  EXPECT_FALSE(box.value(0)) << "unchanged value reports no change";
  box.handle(FL_MOVE);
  EXPECT_EQ(box.image(), gui::CheckboxNormalHoverImage());

  // The disabled picture wins over hover and leave. Activation then shows the picture for the
  // current value.
  box.deactivate();
  EXPECT_EQ(box.image(), gui::CheckboxDisabledImage());
  box.handle(FL_LEAVE);
  EXPECT_EQ(box.image(), gui::CheckboxDisabledImage()) << "inactive box ignores leave";
  box.activate();
  EXPECT_EQ(box.image(), gui::CheckboxNormalImage()) << "unchecked box comes back unchecked";
}

// Every picture in its layout size, and each of its three sets decoded with
// 1, 1.5 and 2 times its pixels each way, drawn at the layout size.
TEST(EmbeddedPicturesTest, EveryPictureSetDecodesInItsSize) {
  struct Case {
    const char* name;
    Fl_Image* image;
    int w, h;
  };
  const Case cases[] = {
      {"background", gui::BackgroundImage(), 692, 423},
      {"splash", gui::SplashImage(), 200, 423},
      {"primary", gui::PrimaryButtonImage(), 212, 40},
      {"disabled button", gui::ButtonDisabledImage(), 212, 40},
      {"secondary hover", gui::SecondaryButtonHoverImage(), 212, 40},
      {"folder button", gui::FolderButtonImage(), 116, 32},
      {"path field", gui::PathFieldImage(), 384, 32},
      {"gear", gui::GearIconImage(), 24, 24},
      {"warning", gui::WarningIconImage(), 16, 16},
      {"track", gui::ProgressTrackImage(), 380, 20},
      {"close hover", gui::CloseHoverImage(), 16, 16},
      {"minimise", gui::MinimizeImage(), 16, 16},
      {"progress left", gui::ProgressLeftImage(), 10, 20},
      {"progress centre", gui::ProgressCenterImage(), 4, 20},
      {"progress right", gui::ProgressRightImage(), 10, 20},
      {"checkbox disabled", gui::CheckboxDisabledImage(), 16, 16},
      {"checkbox active hover", gui::CheckboxActiveHoverImage(), 16, 16},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.image, nullptr) << c.name;
    EXPECT_EQ(c.image->w(), c.w) << c.name;
    EXPECT_EQ(c.image->h(), c.h) << c.name;
    // Each set's decoded size is the layout size times the set's percentage, rounded half up. For
    // example, the 212 x 40 primary button at 150 gives (212 * 150 + 50) / 100 = 318 by 60, and a
    // 16-pixel icon gives 24. w() and h() stay at the layout size.
    for (int set : {100, 150, 200}) {
      Fl_Image* pixels = gui::PictureSetForTesting(c.image, set);
      ASSERT_NE(pixels, nullptr) << c.name << " " << set;
      EXPECT_EQ(pixels->fail(), 0) << c.name << " " << set;
      // The artwork's 150 % set is its 200 % one.
      const int scale = c.image == gui::SplashImage() && set == 150 ? 200 : set;
      EXPECT_EQ(pixels->data_w(), (c.w * scale + 50) / 100) << c.name << " " << set;
      EXPECT_EQ(pixels->data_h(), (c.h * scale + 50) / 100) << c.name << " " << set;
      EXPECT_EQ(pixels->w(), c.w) << c.name << " " << set;
      EXPECT_EQ(pixels->h(), c.h) << c.name << " " << set;
    }
  }
  EXPECT_EQ(gui::BackgroundImage(), gui::BackgroundImage()) << "shared, made once";
  EXPECT_EQ(gui::WindowIconImage()->w(), 48);
}

// The pictures of a set share one decoded buffer: two images of the same
// picture show the same pixels, and pictures lie one after another in it.
TEST(EmbeddedPicturesTest, PicturesOfASetPointIntoOneDecodedBuffer) {
  // Each call returns a new image the test owns, yet the equal arrays show that its pixels are not
  // a copy of the decoded stream.
  const std::unique_ptr<Fl_RGB_Image> first(gui::RawPictureForTesting(embedded::kBackground200));
  const std::unique_ptr<Fl_RGB_Image> again(gui::RawPictureForTesting(embedded::kBackground200));
  const std::unique_ptr<Fl_RGB_Image> button(
      gui::RawPictureForTesting(embedded::kPrimaryButton200));
  ASSERT_EQ(first->w(), 1384);
  ASSERT_EQ(first->h(), 846);
  EXPECT_EQ(first->array, again->array) << "decoded once";
  // The button's array is the background's array plus the button's offset, so the background
  // starts the buffer and the button follows its 1384 * 846 * 4 bytes of RGBA.
  EXPECT_EQ(button->array, first->array + embedded::kPrimaryButton200.offset);
  EXPECT_EQ(embedded::kPrimaryButton200.offset, std::size_t{1384} * 846 * 4);
  // The background's middle is opaque window colour, its corner rounded off.
  const uchar* middle = first->array + (std::size_t{423} * 1384 + 692) * 4;
  EXPECT_EQ(middle[3], 255);
  EXPECT_EQ(first->array[3], 0) << "the corner is transparent";
}

// A stream that does not decode to exactly its size, or a picture that lies
// outside its stream, gives an image of width 0 (the toolkit's failed state).
TEST(EmbeddedPicturesTest, FaultyStreamGivesFailedImage) {
  // Each faulty stream reuses the real packed data with one field off: the packed size is 200
  // bytes short, or the declared unpacked size is one byte under or over. The garbage stream is
  // sixteen bytes declared to unpack to 64.
  const embedded::PictureStream& good = embedded::kPictures100;
  static const unsigned char kGarbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const embedded::PictureStream kNotLzma = {kGarbage, sizeof kGarbage, 64};
  static const embedded::PictureStream kCutShort = {good.packed, good.packed_size - 200,
                                                    good.unpacked_size};
  static const embedded::PictureStream kLongerThanItsSize = {good.packed, good.packed_size,
                                                             good.unpacked_size - 1};
  static const embedded::PictureStream kShorterThanItsSize = {good.packed, good.packed_size,
                                                              good.unpacked_size + 1};
  struct Case {
    const char* name;
    embedded::RawPicture picture;
    int width;
  };
  // A 4 x 4 picture at four bytes a pixel needs 64 bytes. At unpacked_size - 64 it ends on the
  // stream's last byte and decodes, while at unpacked_size - 60 it would run 4 bytes past the end.
  const Case cases[] = {
      {"not an LZMA stream", {&kNotLzma, 0, 4, 4}, 0},
      {"cut short", {&kCutShort, 0, 4, 4}, 0},
      {"more pixels than its size", {&kLongerThanItsSize, 0, 4, 4}, 0},
      {"fewer pixels than its size", {&kShorterThanItsSize, 0, 4, 4}, 0},
      {"picture past the end", {&good, good.unpacked_size - 60, 4, 4}, 0},
      {"last picture up to the end", {&good, good.unpacked_size - 64, 4, 4}, 4},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Fl_RGB_Image> image(gui::RawPictureForTesting(c.picture));
    EXPECT_EQ(image->w(), c.width) << c.name;
    EXPECT_EQ(image->fail() == 0, c.width > 0) << c.name;
  }
}

// The sharpest set that fits: the smallest at or above the scale.
TEST(EmbeddedPicturesTest, SetForScaleIsTheSmallestAtOrAboveIt) {
  // Scales up to 1 take the 100 set, scales above 1 up to 1.5 take the 150 set, and anything above
  // 1.5, even 3, takes the 200 set.
  const struct {
    float scale;
    int set;
  } cases[] = {{0.5f, 100}, {1.0f, 100},  {1.1f, 150}, {1.25f, 150},
               {1.5f, 150}, {1.75f, 200}, {2.0f, 200}, {3.0f, 200}};
  for (const auto& c : cases) EXPECT_EQ(gui::PictureSetFor(c.scale), c.set) << c.scale;
}

// Delivers one key press to `edit` the way the toolkit does.
int Type(TextEdit& edit, const char* text) {
  // The toolkit's event fields are set by hand: the whole string is the event text, its first byte
  // is the key symbol, and no modifier is held. e_text points at the caller's string, so that
  // string must outlive the call.
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = static_cast<int>(std::strlen(text));
  Fl::e_keysym = static_cast<unsigned char>(text[0]);
  Fl::e_state = 0;
  return edit.handle(FL_KEYBOARD);
}

TEST(TextEditTest, ForbiddenCharactersAreRefusedOthersTyped) {
  const std::string forbidden = "()\\:*?\"<>|,'/{}[]`~^;#%!";
  for (char c : forbidden) EXPECT_TRUE(TextEdit::IsForbidden(c)) << c;
  for (char c : std::string("aZ09 _-.&+=@$")) EXPECT_FALSE(TextEdit::IsForbidden(c)) << c;

  // FL_ENTER activates the field, and moving the cursor to the end makes allowed keys append.
  TextEdit edit(0, 0, 235, 28);
  edit.value("Games");
  edit.handle(FL_ENTER);
  edit.insert_position(edit.size());
  // Each refused key leaves the value unchanged, and a later allowed key is still typed.
  for (const char* key : {"/", ":", "*", "\\", "!"}) {
    Type(edit, key);
    EXPECT_STREQ(edit.value(), "Games") << "after " << key;
  }
  Type(edit, "x");
  EXPECT_STREQ(edit.value(), "Gamesx");
}

TEST(TextEditTest, EnterActivatesAndEmptyFieldIsRestoredOnFocusLoss) {
  TextEdit edit(0, 0, 235, 28);
  edit.value("/home/player/GamesZelvo/Amber_VALE_EN");
  // The field is deactivated first, so that the FL_ENTER below is what turns it active and saves
  // its value for a later restore.
  edit.deactivate();
  edit.handle(FL_ENTER);
  EXPECT_TRUE(edit.active());
  EXPECT_EQ(edit.savedValue(), "/home/player/GamesZelvo/Amber_VALE_EN");

  edit.value("/changed");
  edit.handle(FL_ENTER);
  EXPECT_EQ(edit.savedValue(), "/home/player/GamesZelvo/Amber_VALE_EN")
      << "kept from the first entry";

  // Losing focus with an empty value puts the saved value back and deactivates the field again.
  edit.value("");
  edit.handle(FL_UNFOCUS);
  EXPECT_STREQ(edit.value(), "/home/player/GamesZelvo/Amber_VALE_EN");
  EXPECT_FALSE(edit.active());

  edit.handle(FL_ENTER);
  edit.value("/other");
  edit.handle(FL_UNFOCUS);
  EXPECT_STREQ(edit.value(), "/other") << "a non-empty value stays";
}

// Focus alone, without FL_ENTER, also saves the value, so an emptied field still gets it back on
// unfocus.
TEST(TextEditTest, FieldFocusedByKeyboardAndLeftEmptyGetsItsValueBack) {
  TextEdit edit(0, 0, 235, 28);
  edit.value("/home/player/GamesZelvo");
  edit.handle(FL_FOCUS);  // the pages' Tab activates the field, then focuses it
  EXPECT_EQ(edit.savedValue(), "/home/player/GamesZelvo");
  edit.value("");
  edit.handle(FL_UNFOCUS);
  EXPECT_STREQ(edit.value(), "/home/player/GamesZelvo");
  EXPECT_FALSE(edit.active());
}

TEST(WindowLabelTest, DraggingMovesTheWindowByTheSameDistance) {
  Fl_Window window(100, 80, 692, 423);
  WindowLabel strip(0, 0, 700, 30);
  window.end();
  // The press records 20, 10 in window coordinates. The drag to 70, 15 moves the window at 100, 80
  // by 50 and 5, to 150, 85, and keeps its size.
  Fl::e_x = 20;
  Fl::e_y = 10;
  EXPECT_EQ(strip.handle(FL_PUSH), 1);
  Fl::e_x = 70;  // 50 pixels to the right, 5 down, relative to the window
  Fl::e_y = 15;
  EXPECT_EQ(strip.handle(FL_DRAG), 1);
  EXPECT_EQ(window.x(), 150);
  EXPECT_EQ(window.y(), 85);
  EXPECT_EQ(window.w(), 692);
  EXPECT_EQ(window.h(), 423);
}

// Only the first %s is replaced by the game title, so a second %s stays as written.
TEST(ApplyGameTitleTest, FillsFirstPlaceholderOnly) {
  const std::string title = GetGameTitle();
  struct Case {
    const char* label;
    std::string expected;
  };
  const Case cases[] = {
      {"Installing %s", "Installing " + title},
      {"Create a %s desktop icon", "Create a " + title + " desktop icon"},
      {"%s and %s", title + " and %s"},
      {"Launch once the installation is complete", "Launch once the installation is complete"},
  };
  for (const Case& c : cases) {
    Fl_Box box(0, 0, 10, 10, c.label);
    ApplyGameTitle(&box);
    EXPECT_EQ(std::string(box.label()), c.expected) << c.label;
  }
  Fl_Box without(0, 0, 10, 10, "plain");
  const char* before = without.label();
  ApplyGameTitle(&without);
  EXPECT_EQ(without.label(), before) << "a label without %s is not copied";
}

TEST(RoundedShapeTest, CornerRowsAreCutSymmetrically) {
  // Corners of an ellipse 12 x 12: the cut shrinks over the top and bottom
  // six rows and is zero in between.
  const int top[] = {4, 2, 1, 1, 0, 0, 0};
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(internal::RoundedRowInset(row, 423, 12), top[row]) << "row " << row;
    // Row 422 - row lies the same distance from the bottom of the 423 rows, so the bottom corners
    // mirror the top.
    EXPECT_EQ(internal::RoundedRowInset(422 - row, 423, 12), top[row]) << "row from bottom " << row;
  }
  EXPECT_EQ(internal::RoundedRowInset(200, 423, 12), 0);
  EXPECT_EQ(internal::RoundedRowInset(0, 423, 0), 0);
  EXPECT_EQ(internal::RoundedRowInset(-1, 423, 12), 0);
}

// Ten pixels a UTF-8 character.
int TenPixelsACharacter(const std::string& text) {
  int characters = 0;
  // Counts only bytes that are not of the form 10xxxxxx, one for each UTF-8 character, so a
  // two-byte letter costs 10 pixels like an ASCII one.
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return characters * 10;
}

// Ten pixels a character: the path's end keeps at least as many characters
// as its start, a cut never splits a character, and what fits stays whole.
TEST(ElideMiddleTest, KeepsBothEndsWithinTheWidth) {
  // At 110 pixels the start "/tmp/" and the end "/Game" keep 5 characters each, and the three-byte
  // mark adds one: 11 characters, 110 pixels, with no room for a 12th even at 111. At 120 the
  // extra character goes to the end, giving "e/Game".
  const struct {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      {"/home/Game", 100, "/home/Game"},
      {"/tmp/a/very/long/home/Game", 110, "/tmp/\xE2\x80\xA6/Game"},
      {"/tmp/a/very/long/home/Game", 111, "/tmp/\xE2\x80\xA6/Game"},
      {"/tmp/a/very/long/home/Game", 120,
       "/tmp/\xE2\x80\xA6"
       "e/Game"},
      {"/\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B/\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0", 50,
       "/\xD0\x98\xE2\x80\xA6\xD1\x80\xD0\xB0"},
      {"abcdef", 5, "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    const std::string shown = ElideMiddle(c.text, c.width, TenPixelsACharacter);
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.width;
    // When even the mark alone is wider than the space (10 pixels in 5), the mark is still
    // returned, so only other results are held to the width.
    if (std::string(c.shown) != "\xE2\x80\xA6") {
      EXPECT_LE(TenPixelsACharacter(shown), c.width);
    }
  }
}

// Ten pixels a character: lines end after the last separator that fits, a
// folder name longer than a line is cut between whole characters, and the
// lines put together give the path back.
TEST(BreakPathLinesTest, LinesEndAfterSeparatorsWithinTheWidth) {
  // At 130 pixels "/home/player/" is exactly 13 characters and ends on a separator, so the line
  // breaks there. At 80 pixels the long folder name is cut every 8 characters. At 5 pixels each
  // line still takes one character.
  const struct {
    const char* path;
    int width;
    const char* broken;
  } cases[] = {
      {"/home/Game", 100, "/home/Game"},
      {"/home/player/Games/Amber", 130, "/home/player/\nGames/Amber"},
      {"C:\\Users\\player\\Games", 100, "C:\\Users\\\nplayer\\\nGames"},
      {"/averyveryverylongname/x", 80, "/\naveryver\nyverylon\ngname/x"},
      {"/\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\xD0\xB0", 30,
       "/\n\xD0\x98\xD0\xB3\xD1\x80\n\xD1\x8B\xD0\xB0"},
      {"abc", 5, "a\nb\nc"},
      {"", 100, ""},
  };
  for (const auto& c : cases) {
    const std::string broken = BreakPathLines(c.path, c.width, TenPixelsACharacter);
    EXPECT_EQ(broken, c.broken) << c.path << " in " << c.width;
    // Joining the lines without their newlines must give the path back: breaking only inserts
    // newlines.
    std::string joined;
    for (char ch : broken) {
      if (ch != '\n') joined += ch;
    }
    EXPECT_EQ(joined, c.path);
  }
}

}  // namespace
}  // namespace lzelvo_setup
