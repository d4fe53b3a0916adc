// The main window's native side: its borderless, rounded shape, its icon, and
// the fonts registered for this process.
//
// Windows: the caption bits are cleared after the first show and the window
// region is CreateRoundRectRgn(0, 0, w, h, 12, 12) in pixels of the window's
// screen; the icon is the executable's icon resource; fonts come from the
// executable's "BINARY" resources and are registered with
// AddFontMemResourceEx.
// POSIX (X11): the window manager is asked for no decoration before the first
// show, the outline is set with the X Shape extension; the icon is a
// 48 x 48 picture; fonts are registered with fontconfig as application fonts
// from a private copy, so the toolkit's Xft drawing finds them by face name.
//
// All functions run on the GUI thread and never throw.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class Fl_Window;
class Fl_RGB_Image;

namespace lzelvo_setup {

// Resource numbers of the two embedded fonts.
inline constexpr int kFontRegularResource = 102;  // "Roboto", font slot 0
inline constexpr int kFontMediumResource = 103;   // "Roboto Medium", font slot 1

// Called before the window's first show: no title bar and no frame.
void PrepareBorderlessWindow(Fl_Window& window);

// Called after every show of the window and after every change of its size
// or scale: makes the visible outline a rectangle of `width` x `height` from
// the window's origin with corners rounded by an ellipse of `corner` x
// `corner`, all in the toolkit's units, so in pixels at the scale of the
// window's screen (Fl::screen_scale); parts of the window outside it are not
// drawn and take no mouse input. A call with the shape and scale already set
// changes nothing. A window without a native window is left alone.
void ApplyRoundedShape(Fl_Window& window, int width, int height, int corner);

// Sets the window's icon: Windows the icon resource `resource`; POSIX the
// picture `picture` (ignored on Windows). Nothing happens when neither exists.
void SetWindowIcon(Fl_Window& window, int resource, const Fl_RGB_Image* picture);

// Registers the font of resource `resource` (kFontRegularResource or
// kFontMediumResource) for this process only. Returns true when it can now be
// named as a face; false when the resource is missing or the system refused
// it (the toolkit's default face stays). Fonts are never unregistered.
bool RegisterFontResource(int resource);

// Has the toolkit read its options now (it reads them once per process, and
// writes its user preferences file while doing so), then removes what that
// wrote where nothing was before: the preferences files and the folders made
// for them, at once and again when the process ends (RunAtProcessEnd; the
// folder picker may write its own). What was there before stays untouched.
void ReadToolkitOptionsWithoutTrace();

namespace internal {

// Where the toolkit keeps the user's preferences: its folders, outermost
// first, then the files it may write there. POSIX: $XDG_CONFIG_HOME (or
// ~/.config), its "fltk.org" and there "fltk.prefs" and "filechooser.prefs",
// then the same under ~/.fltk (FLTK 1.3's place, still used when only it
// exists); Windows: the same two files in the roaming application-data
// folder's "fltk.org". Empty when there is no home folder.
std::vector<std::string> ToolkitPreferencesPaths();

// The number of pixels cut from each end of row `row` (0 at the top) of a
// `height`-row rectangle whose corners are rounded by an ellipse of `corner`
// x `corner` pixels; 0 for rows outside the corner bands. Shared by the
// shape code and its tests.
int RoundedRowInset(int row, int height, int corner);

}  // namespace internal
}  // namespace lzelvo_setup
