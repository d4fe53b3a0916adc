/*
 * Registers the two embedded faces and binds them to toolkit font slots 0 and 1. The static flags
 * keep a successful registration from repeating on later calls. A failed registration is tried
 * again on the next call.
 */
#include "gui/fonts.h"

#include <FL/Fl.H>

#include "platform/window.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

void LoadFonts() {
  static bool loaded[2] = {false, false};
  const struct {
    int resource;
    Fl_Font slot;
    const char* face;
  } fonts[] = {
      {kFontRegularResource, 0, "Roboto"},
      {kFontMediumResource, 1, "Roboto Medium"},
  };
  for (int i = 0; i < 2; ++i) {
    sentry().breadcrumb_writer("Main") << "LoadFonts: " << fonts[i].resource;
    if (!loaded[i]) loaded[i] = RegisterFontResource(fonts[i].resource);
    if (loaded[i]) Fl::set_font(fonts[i].slot, fonts[i].face);
  }
}

}  // namespace lzelvo_setup
