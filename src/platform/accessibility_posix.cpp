// POSIX backend of accessibility.h: the toolkit has no AT-SPI bridge, so
// nothing is attached and no event is raised (docs/accessibility.md).
#include "platform/accessibility.h"

namespace lzelvo_setup {

bool AttachAccessibility(Fl_Window& /*window*/, AccessibleProvider* /*provider*/) { return false; }

void DetachAccessibility(Fl_Window& /*window*/) {}

void NotifyAccessibility(Fl_Window& /*window*/, AccessibleEvent /*event*/, std::size_t /*index*/) {}

}  // namespace lzelvo_setup
