// Pictures and fonts compiled into the executable. The byte arrays are
// generated at build time by tools/images/generate_images.py; they are
// constant-initialised, so they may be used from any static initialiser.
#pragma once

#include <cstddef>

namespace lzelvo_setup {
namespace embedded {

// A picture of width * height pixels of four bytes (red, green, blue, alpha),
// rows top to bottom, kept as one zlib stream (the pixels would make up most
// of the executable; gui/images.cpp inflates a picture on its first use).
struct RawPicture {
  const unsigned char* deflated;
  std::size_t deflated_size;
  int width;
  int height;
};

// A complete file (PNG, JPEG, TrueType) under its file name.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

extern const RawPicture kBackground;            // 692 x 423
extern const RawPicture kPrimaryButton;         // 212 x 40
extern const RawPicture kPrimaryButtonHover;    // 212 x 40
extern const RawPicture kSecondaryButton;       // 212 x 40
extern const RawPicture kSecondaryButtonHover;  // 212 x 40
extern const RawPicture kFolderButton;          // 116 x 32
extern const RawPicture kFolderButtonHover;     // 116 x 32
extern const RawPicture kPathField;             // 384 x 32
extern const RawPicture kFolderIcon;            // 24 x 24
extern const RawPicture kGearIcon;              // 24 x 24
extern const RawPicture kWarningIcon;           // 16 x 16
extern const RawPicture kProgressTrack;         // 380 x 20
extern const RawPicture kCloseIcon;             // 16 x 16
extern const RawPicture kCloseIconHover;        // 16 x 16
extern const RawPicture kMinimizeIcon;          // 16 x 16
extern const RawPicture kMinimizeIconHover;     // 16 x 16
extern const RawPicture kWindowIcon;            // 48 x 48, for window managers

extern const EmbeddedFile kButtonDisabledPng;       // "image_button_disabled.png"
extern const EmbeddedFile kProgressLeftPng;         // "image_progress_left.png"
extern const EmbeddedFile kProgressCenterPng;       // "image_progress_center.png"
extern const EmbeddedFile kProgressRightPng;        // "image_progress_right.png"
extern const EmbeddedFile kCheckboxActivePng;       // "image_checkbox_active.png"
extern const EmbeddedFile kCheckboxActiveHoverPng;  // "image_checkbox_active_hover.png"
extern const EmbeddedFile kCheckboxNormalPng;       // "image_checkbox_normal.png"
extern const EmbeddedFile kCheckboxNormalHoverPng;  // "image_checkbox_normal_hover.png"
extern const EmbeddedFile kCheckboxDisabledPng;     // "image_checkbox_disabled.png"
extern const EmbeddedFile kSplashJpg;               // "splash.jpg"
extern const EmbeddedFile kRobotoRegular;           // "Roboto-Regular.ttf", font resource 102
extern const EmbeddedFile kRobotoMedium;            // "Roboto-Medium.ttf", font resource 103

}  // namespace embedded
}  // namespace lzelvo_setup
