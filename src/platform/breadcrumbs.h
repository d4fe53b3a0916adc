// The one place where the platform layer hands breadcrumbs on. The platform
// layer does not know the error-report client: the telemetry library installs
// a sink when it is linked in (telemetry/sentry.cpp); until then, and in
// programs without it, breadcrumbs go nowhere. Never throws.
#pragma once

#include <string>

namespace lzelvo_setup {

// Receives every platform breadcrumb. Must not throw; may be called from any
// thread.
using BreadcrumbSink = void (*)(const char* category, const std::string& text) noexcept;

// Makes `sink` receive the breadcrumbs recorded from now on; nullptr drops
// them again. Safe to call from any thread, also during static
// initialisation (the sink is a constant-initialised atomic).
void SetPlatformBreadcrumbSink(BreadcrumbSink sink) noexcept;

namespace internal {

// Records `text` as an information breadcrumb of `category` ("Utils",
// "Process"). The text must not carry a full command line: the program path
// is the most a caller passes.
void PlatformBreadcrumb(const char* category, const std::string& text) noexcept;

}  // namespace internal
}  // namespace lzelvo_setup
