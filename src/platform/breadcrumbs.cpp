#include "platform/breadcrumbs.h"

namespace lzelvo_setup {
namespace internal {

void PlatformBreadcrumb(const char* category, const std::string& text) noexcept {
  (void)category;
  (void)text;
}

}  // namespace internal
}  // namespace lzelvo_setup
