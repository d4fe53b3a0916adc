// The window's colours, as the toolkit's RGB colour values (0xRRGGBB00).
// Named by their role; a colour used once for one purpose keeps its own name.
// The message dialogs' look (platform/dialog_theme.h) uses kFieldBackground,
// kFrame, kAccent and kLightText as plain bytes, below this library.
#pragma once

#include <FL/Enumerations.H>

namespace lzelvo_setup {
namespace palette {

inline constexpr Fl_Color kWhite = 0xFFFFFF00;            // primary button labels, captions
inline constexpr Fl_Color kLightText = 0xD8D8D800;        // status lines, hovered links
inline constexpr Fl_Color kSoftText = 0xBAB3CD00;         // option labels, list texts, text cursor
inline constexpr Fl_Color kHintText = 0xA8A8B200;         // hints, sizes, path field text
inline constexpr Fl_Color kAccent = 0x837FFF00;           // links, secondary button labels
inline constexpr Fl_Color kWarning = 0xF14E6E00;          // no space, no connection
inline constexpr Fl_Color kFrame = 0x45458000;            // frames, scroll bar slider
inline constexpr Fl_Color kListBackground = 0x27263E00;   // the games list and its bar
inline constexpr Fl_Color kBarBackground = 0x21213F00;    // "select all" bar, scroll bar track
inline constexpr Fl_Color kFieldBackground = 0x32324800;  // path field
inline constexpr Fl_Color kInactiveText = 0x29292900;     // a primary button while inactive
inline constexpr Fl_Color kDisabledText = 0x63618200;     // a label of a disabled option

}  // namespace palette
}  // namespace lzelvo_setup
