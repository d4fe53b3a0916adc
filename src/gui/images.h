// The window's pictures as toolkit images, made from the embedded data
// (embedded/embedded_data.h). Each accessor builds its image on the first call and
// returns the same image afterwards; the images are shared by all widgets and
// live until the process ends (nobody deletes them). Safe to call from any
// thread (thread-safe local statics), though only the GUI thread draws them.
//
// Raw pictures need no decoding and are wrapped on first use. PNG and JPEG
// pictures are decoded from memory under their file names; a picture that
// cannot be decoded gives an image of width 0 (the toolkit's failed state),
// never a null pointer.
#pragma once

class Fl_Image;
class Fl_RGB_Image;

namespace lzelvo_setup {
namespace gui {

Fl_RGB_Image* BackgroundImage();
Fl_Image* SplashImage();  // "splash.jpg"
Fl_RGB_Image* PrimaryButtonImage();
Fl_RGB_Image* PrimaryButtonHoverImage();
Fl_Image* ButtonDisabledImage();  // "image_button_disabled.png"
Fl_RGB_Image* SecondaryButtonImage();
Fl_RGB_Image* SecondaryButtonHoverImage();
Fl_RGB_Image* FolderButtonImage();
Fl_RGB_Image* FolderButtonHoverImage();
Fl_RGB_Image* PathFieldImage();
Fl_RGB_Image* FolderIconImage();
Fl_RGB_Image* GearIconImage();
Fl_RGB_Image* WarningIconImage();
Fl_RGB_Image* ProgressTrackImage();
Fl_RGB_Image* CloseImage();
Fl_RGB_Image* CloseHoverImage();
Fl_RGB_Image* MinimizeImage();
Fl_RGB_Image* MinimizeHoverImage();
Fl_RGB_Image* WindowIconImage();

Fl_Image* ProgressLeftImage();         // "image_progress_left.png"
Fl_Image* ProgressCenterImage();       // "image_progress_center.png"
Fl_Image* ProgressRightImage();        // "image_progress_right.png"
Fl_Image* CheckboxActiveImage();       // "image_checkbox_active.png"
Fl_Image* CheckboxActiveHoverImage();  // "image_checkbox_active_hover.png"
Fl_Image* CheckboxNormalImage();       // "image_checkbox_normal.png"
Fl_Image* CheckboxNormalHoverImage();  // "image_checkbox_normal_hover.png"
Fl_Image* CheckboxDisabledImage();     // "image_checkbox_disabled.png"

}  // namespace gui
}  // namespace lzelvo_setup
