// Pictures and fonts compiled into the executable. The byte arrays are
// generated at build time by tools/images/generate_images.py; they are
// constant-initialised, so they may be used from any static initialiser.
#pragma once

#include <cstddef>

namespace lzelvo_setup {
namespace embedded {

// The pixels of a set of pictures, one after another, kept as one LZMA stream
// in the .lzma ("alone") format (the pixels would make up most of the
// executable; gui/images.cpp decodes a stream on the first use of one of its
// pictures).
struct PictureStream {
  const unsigned char* packed;
  std::size_t packed_size;
  std::size_t unpacked_size;
};

// A picture of width * height pixels of four bytes (red, green, blue, alpha),
// rows top to bottom, starting `offset` bytes into its stream's pixels.
struct RawPicture {
  const PictureStream* stream;
  std::size_t offset;
  int width;
  int height;
};

// A complete file (PNG, JPEG, TrueType) under its file name.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// A window picture in its three sets, for display scales of 100 %, 150 % and
// 200 %: NAME at the size the window lays it out (the size given below),
// NAME150 and NAME200 with 1.5 and 2 times as many pixels each way (rounded
// to the nearest pixel). Each set is a stream of its own: kPictures100,
// kPictures150, kPictures200.
#define LZ_PICTURE_SET(name) extern const RawPicture name, name##150, name##200

LZ_PICTURE_SET(kBackground);            // 692 x 423
LZ_PICTURE_SET(kPrimaryButton);         // 212 x 40
LZ_PICTURE_SET(kPrimaryButtonHover);    // 212 x 40
LZ_PICTURE_SET(kButtonDisabled);        // 212 x 40
LZ_PICTURE_SET(kSecondaryButton);       // 212 x 40
LZ_PICTURE_SET(kSecondaryButtonHover);  // 212 x 40
LZ_PICTURE_SET(kFolderButton);          // 116 x 32
LZ_PICTURE_SET(kFolderButtonHover);     // 116 x 32
LZ_PICTURE_SET(kPathField);             // 384 x 32
LZ_PICTURE_SET(kFolderIcon);            // 24 x 24
LZ_PICTURE_SET(kGearIcon);              // 24 x 24
LZ_PICTURE_SET(kWarningIcon);           // 16 x 16
LZ_PICTURE_SET(kProgressTrack);         // 380 x 20
LZ_PICTURE_SET(kCloseIcon);             // 16 x 16
LZ_PICTURE_SET(kCloseIconHover);        // 16 x 16
LZ_PICTURE_SET(kMinimizeIcon);          // 16 x 16
LZ_PICTURE_SET(kMinimizeIconHover);     // 16 x 16
LZ_PICTURE_SET(kProgressLeft);          // 10 x 20
LZ_PICTURE_SET(kProgressCenter);        // 4 x 20
LZ_PICTURE_SET(kProgressRight);         // 10 x 20
LZ_PICTURE_SET(kCheckboxActive);        // 16 x 16
LZ_PICTURE_SET(kCheckboxActiveHover);   // 16 x 16
LZ_PICTURE_SET(kCheckboxNormal);        // 16 x 16
LZ_PICTURE_SET(kCheckboxNormalHover);   // 16 x 16
LZ_PICTURE_SET(kCheckboxDisabled);      // 16 x 16

#undef LZ_PICTURE_SET

extern const PictureStream kPictures100;
extern const PictureStream kPictures150;
extern const PictureStream kPictures200;

// 48 x 48, for window managers; in a stream of its own, kIconPictures.
extern const PictureStream kIconPictures;
extern const RawPicture kWindowIcon;

// The side artwork (200 x 423, shown centred in 182 x 396) in the 100 % and
// 200 % sets: "splash.jpg", "splash200.jpg" (the largest picture by far: the
// 200 % set serves 150 % too).
extern const EmbeddedFile kSplashJpg;
extern const EmbeddedFile kSplashJpg200;
extern const EmbeddedFile kRobotoRegular;  // "Roboto-Regular.ttf", font resource 102
extern const EmbeddedFile kRobotoMedium;   // "Roboto-Medium.ttf", font resource 103

}  // namespace embedded
}  // namespace lzelvo_setup
