/*
 * Keeps one process-wide sink pointer in an atomic; setting it stores with release order, each
 * breadcrumb loads it with acquire order, and text is dropped while it is null.
 */
#include "platform/breadcrumbs.h"

#include <atomic>

namespace lzelvo_setup {
namespace {

std::atomic<BreadcrumbSink> g_sink{nullptr};

}  // namespace

void SetPlatformBreadcrumbSink(BreadcrumbSink sink) noexcept {
  g_sink.store(sink, std::memory_order_release);
}

namespace internal {

void PlatformBreadcrumb(const char* category, const std::string& text) noexcept {
  const BreadcrumbSink sink = g_sink.load(std::memory_order_acquire);
  if (sink != nullptr) sink(category, text);
}

}  // namespace internal
}  // namespace lzelvo_setup
