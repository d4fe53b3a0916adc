// The two embedded faces of the window.
#pragma once

namespace lzelvo_setup {

// Registers the embedded fonts for this process (resources 102 and 103,
// platform/window.h) and makes them the toolkit's font slots 0 ("Roboto") and
// 1 ("Roboto Medium"). Writes the breadcrumb "LoadFonts: <number>" (tag
// "Main") before each. A font that is missing or refused leaves its slot
// with the toolkit's default face; that is not an error. Call on the GUI
// thread before any text is drawn; calling it again registers nothing twice.
void LoadFonts();

}  // namespace lzelvo_setup
