// The window's pictures as toolkit images, made from the embedded data
// (embedded/embedded_data.h). Each accessor builds its image on the first call and
// returns the same image afterwards; the images are shared by all widgets and
// live until the process ends (nobody deletes them). Safe to call from any
// thread (thread-safe local statics), though only the GUI thread draws them.
//
// A window picture has the size the window lays it out in (w() x h()) and is
// drawn from the sharpest of its three pixel sets (100 %, 150 %, 200 %) that
// fits the drawing scale of the moment: the set for the smallest scale at or
// above it, the 200 % set above 200 % (the side artwork has no 150 % set of
// its own: its 200 % pixels serve there). The pixels of all pictures of a
// set are decoded together, once, on the first use of one of them (a set
// never drawn is never decoded); the first drawing at each set writes
// "Pictures: the N % set for display scale S" to the log. A picture whose
// data cannot be decoded draws nothing (a build fault).
#pragma once

class Fl_Image;
class Fl_RGB_Image;

namespace lzelvo_setup {
namespace embedded {
struct RawPicture;
}  // namespace embedded

namespace gui {

Fl_Image* BackgroundImage();
Fl_Image* SplashImage();  // the artwork, "splash*.jpg"
Fl_Image* PrimaryButtonImage();
Fl_Image* PrimaryButtonHoverImage();
Fl_Image* ButtonDisabledImage();
Fl_Image* SecondaryButtonImage();
Fl_Image* SecondaryButtonHoverImage();
Fl_Image* FolderButtonImage();
Fl_Image* FolderButtonHoverImage();
Fl_Image* PathFieldImage();
Fl_Image* FolderIconImage();
Fl_Image* GearIconImage();
Fl_Image* WarningIconImage();
Fl_Image* ProgressTrackImage();
Fl_Image* CloseImage();
Fl_Image* CloseHoverImage();
Fl_Image* MinimizeImage();
Fl_Image* MinimizeHoverImage();
Fl_Image* ProgressLeftImage();
Fl_Image* ProgressCenterImage();
Fl_Image* ProgressRightImage();
Fl_Image* CheckboxActiveImage();
Fl_Image* CheckboxActiveHoverImage();
Fl_Image* CheckboxNormalImage();
Fl_Image* CheckboxNormalHoverImage();
Fl_Image* CheckboxDisabledImage();

// The window manager's icon: one 48 x 48 picture.
Fl_RGB_Image* WindowIconImage();

// The picture set (100, 150 or 200) for a drawing scale (1.0 at 100 %).
int PictureSetFor(float scale);

// Set `set` (100, 150 or 200) of a window picture above, decoded, with its
// drawing size that of the picture; null for any other image. For tests.
Fl_Image* PictureSetForTesting(Fl_Image* picture, int set);

// A new image of `picture` as the accessors make it (its stream, which lives
// until the process ends, decoded once and kept); of width 0 when the stream
// does not decode. For tests.
Fl_RGB_Image* RawPictureForTesting(const embedded::RawPicture& picture);

}  // namespace gui
}  // namespace lzelvo_setup
