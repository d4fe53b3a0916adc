#include "gui/images.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <zlib.h>

#include <algorithm>
#include <cstddef>

#include "embedded/embedded_data.h"

namespace lzelvo_setup {
namespace gui {

namespace {

// The picture's pixels inflated into an image that owns them. Pictures are
// built into the program, so a stream that does not inflate to exactly the
// picture's size is a build fault: the image then stays transparent.
Fl_RGB_Image* Wrap(const embedded::RawPicture& picture) {
  const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height * 4;
  auto* pixels = new uchar[size]();
  uLongf inflated = static_cast<uLongf>(size);
  if (uncompress(pixels, &inflated, picture.deflated, static_cast<uLong>(picture.deflated_size)) !=
          Z_OK ||
      inflated != size) {
    std::fill(pixels, pixels + size, uchar{0});
  }
  auto* image = new Fl_RGB_Image(pixels, picture.width, picture.height, 4);
  image->alloc_array = 1;
  return image;
}

Fl_Image* DecodePng(const embedded::EmbeddedFile& file) {
  return new Fl_PNG_Image(file.name, file.data, static_cast<int>(file.size));
}

}  // namespace

#define LZ_RAW_PICTURE(function, picture)       \
  Fl_RGB_Image* function() {                    \
    static Fl_RGB_Image* image = Wrap(picture); \
    return image;                               \
  }
#define LZ_PNG_PICTURE(function, file)        \
  Fl_Image* function() {                      \
    static Fl_Image* image = DecodePng(file); \
    return image;                             \
  }

LZ_RAW_PICTURE(BackgroundImage, embedded::kBackground)
LZ_RAW_PICTURE(PrimaryButtonImage, embedded::kPrimaryButton)
LZ_RAW_PICTURE(PrimaryButtonHoverImage, embedded::kPrimaryButtonHover)
LZ_RAW_PICTURE(SecondaryButtonImage, embedded::kSecondaryButton)
LZ_RAW_PICTURE(SecondaryButtonHoverImage, embedded::kSecondaryButtonHover)
LZ_RAW_PICTURE(FolderButtonImage, embedded::kFolderButton)
LZ_RAW_PICTURE(FolderButtonHoverImage, embedded::kFolderButtonHover)
LZ_RAW_PICTURE(PathFieldImage, embedded::kPathField)
LZ_RAW_PICTURE(FolderIconImage, embedded::kFolderIcon)
LZ_RAW_PICTURE(GearIconImage, embedded::kGearIcon)
LZ_RAW_PICTURE(WarningIconImage, embedded::kWarningIcon)
LZ_RAW_PICTURE(ProgressTrackImage, embedded::kProgressTrack)
LZ_RAW_PICTURE(CloseImage, embedded::kCloseIcon)
LZ_RAW_PICTURE(CloseHoverImage, embedded::kCloseIconHover)
LZ_RAW_PICTURE(MinimizeImage, embedded::kMinimizeIcon)
LZ_RAW_PICTURE(MinimizeHoverImage, embedded::kMinimizeIconHover)
LZ_RAW_PICTURE(WindowIconImage, embedded::kWindowIcon)

LZ_PNG_PICTURE(ButtonDisabledImage, embedded::kButtonDisabledPng)
LZ_PNG_PICTURE(ProgressLeftImage, embedded::kProgressLeftPng)
LZ_PNG_PICTURE(ProgressCenterImage, embedded::kProgressCenterPng)
LZ_PNG_PICTURE(ProgressRightImage, embedded::kProgressRightPng)
LZ_PNG_PICTURE(CheckboxActiveImage, embedded::kCheckboxActivePng)
LZ_PNG_PICTURE(CheckboxActiveHoverImage, embedded::kCheckboxActiveHoverPng)
LZ_PNG_PICTURE(CheckboxNormalImage, embedded::kCheckboxNormalPng)
LZ_PNG_PICTURE(CheckboxNormalHoverImage, embedded::kCheckboxNormalHoverPng)
LZ_PNG_PICTURE(CheckboxDisabledImage, embedded::kCheckboxDisabledPng)

#undef LZ_RAW_PICTURE
#undef LZ_PNG_PICTURE

Fl_Image* SplashImage() {
  static Fl_Image* image = new Fl_JPEG_Image(embedded::kSplashJpg.name, embedded::kSplashJpg.data);
  return image;
}

}  // namespace gui
}  // namespace lzelvo_setup
