#include <cstdlib>

#include "platform/proxy.h"

namespace lzelvo_setup {

std::string GetProxyForUrl(const std::string& url) {
  return internal::ProxyFromEnvironment(url, [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  });
}

}  // namespace lzelvo_setup
