// The one place where the platform layer hands breadcrumbs to the error-report
// client. Never throws.
#pragma once

#include <string>

namespace lzelvo_setup {
namespace internal {

// Records `text` as an information breadcrumb of `category` ("Utils",
// "Process"). The text must not carry a full command line: the program path
// is the most a caller passes.
void PlatformBreadcrumb(const char* category, const std::string& text) noexcept;

}  // namespace internal
}  // namespace lzelvo_setup
