#include "platform/breadcrumbs.h"

#include "telemetry/sentry.h"

namespace lzelvo_setup {
namespace internal {

void PlatformBreadcrumb(const char* category, const std::string& text) noexcept {
  try {
    sentry().breadcrumb_writer(category) << text;
  } catch (...) {
    // A breadcrumb that cannot be recorded is lost; the operation goes on.
  }
}

}  // namespace internal
}  // namespace lzelvo_setup
