#include "platform/proxy.h"

#include <cstdint>
#include <vector>

#include "base/string_util.h"

namespace lzelvo_setup {
namespace internal {
namespace {

std::vector<std::string> SplitList(const std::string& list, const std::string& separators) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : list) {
    if (separators.find(c) != std::string::npos) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "*" matches any run of characters, everything else itself.
bool Glob(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// The four bytes of a dotted IPv4 address, false when `text` is none.
bool ParseIpv4(const std::string& text, std::uint32_t* address) {
  const std::vector<std::string> parts = SplitList(text, ".");
  if (parts.size() != 4 || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string::npos) {
    return false;
  }
  std::uint32_t value = 0;
  for (const std::string& part : parts) {
    if (!AllDigits(part) || part.size() > 3) return false;
    const int byte = std::stoi(part);
    if (byte > 255) return false;
    value = (value << 8) | static_cast<std::uint32_t>(byte);
  }
  *address = value;
  return true;
}

bool IsAddressLiteral(const std::string& host) {
  std::uint32_t ignored = 0;
  return host.find(':') != std::string::npos || ParseIpv4(host, &ignored);
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

}  // namespace

bool ParseProxyUrl(const std::string& url, ProxyUrl* parts) {
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  ProxyUrl result;
  result.scheme = ToLowerAscii(url.substr(0, colon));
  std::string authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    result.host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const std::size_t sep = authority.rfind(':');
    result.host = authority.substr(0, sep);
    if (sep != std::string::npos) port = authority.substr(sep + 1);
  }
  if (result.host.empty()) return false;
  result.host = ToLowerAscii(result.host);
  if (port.empty()) {
    result.port = DefaultPort(result.scheme);
  } else {
    if (!AllDigits(port)) return false;
    result.port = std::stoi(port);
  }
  *parts = result;
  return true;
}

bool BypassListMatches(const std::string& list, const ProxyUrl& url) {
  for (std::string entry : SplitList(ToLowerAscii(list), "; \t\r\n,")) {
    if (entry == "<local>") {
      if (url.host.find('.') == std::string::npos && !IsAddressLiteral(url.host)) return true;
      continue;
    }
    if (entry.front() == '<') continue;  // other special entries ("<-loopback>")
    const std::size_t scheme_end = entry.find("://");
    if (scheme_end != std::string::npos) {
      if (entry.substr(0, scheme_end) != url.scheme) continue;
      entry.erase(0, scheme_end + 3);
    }
    std::string port;
    if (!entry.empty() && entry.front() == '[') {
      const std::size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (entry.find(':') == entry.rfind(':') && entry.find(':') != std::string::npos) {
      port = entry.substr(entry.find(':') + 1);
      entry.erase(entry.find(':'));
    }
    if (!port.empty() && port != "*" && (!AllDigits(port) || std::stoi(port) != url.port)) {
      continue;
    }
    if (!entry.empty() && Glob(entry.c_str(), url.host.c_str())) return true;
  }
  return false;
}

bool NoProxyMatches(const std::string& list, const ProxyUrl& url) {
  std::uint32_t host_v4 = 0;
  const bool host_is_v4 = ParseIpv4(url.host, &host_v4);
  const bool host_is_literal = host_is_v4 || url.host.find(':') != std::string::npos;
  for (std::string entry : SplitList(ToLowerAscii(list), ", \t\r\n")) {
    if (entry == "*") return true;
    if (host_is_literal) {
      if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') {
        entry = entry.substr(1, entry.size() - 2);
      }
      const std::size_t slash = entry.find('/');
      std::uint32_t network = 0;
      if (host_is_v4 && slash != std::string::npos && ParseIpv4(entry.substr(0, slash), &network)) {
        const std::string bits_text = entry.substr(slash + 1);
        if (!AllDigits(bits_text)) continue;
        const int bits = std::stoi(bits_text);
        if (bits > 32) continue;
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        if ((host_v4 & mask) == (network & mask)) return true;
      } else if (entry == url.host) {
        return true;
      }
      continue;
    }
    while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (url.host == entry) return true;
    if (url.host.size() > entry.size() &&
        url.host.compare(url.host.size() - entry.size(), entry.size(), entry) == 0 &&
        url.host[url.host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string PickProxyFromList(const std::string& list, const std::string& scheme) {
  std::string plain;
  std::string socks;
  for (const std::string& entry : SplitList(list, "; \t\r\n")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (plain.empty()) plain = entry;
      continue;
    }
    const std::string key = ToLowerAscii(entry.substr(0, equals));
    const std::string value = entry.substr(equals + 1);
    if (value.empty()) continue;
    if (key == ToLowerAscii(scheme)) {
      return value.find("://") == std::string::npos ? "http://" + value : value;
    }
    if (key == "socks" && socks.empty()) socks = value;
  }
  if (!plain.empty()) return plain.find("://") == std::string::npos ? "http://" + plain : plain;
  if (!socks.empty()) return socks.find("://") == std::string::npos ? "socks4://" + socks : socks;
  return "";
}

std::string ProxyFromEnvironment(const std::string& url,
                                 const std::function<std::string(const char*)>& getenv) {
  ProxyUrl parts;
  if (!ParseProxyUrl(url, &parts)) return "";
  std::string no_proxy = getenv("no_proxy");
  if (no_proxy.empty()) no_proxy = getenv("NO_PROXY");
  if (NoProxyMatches(no_proxy, parts)) return "";
  const std::string lower = parts.scheme + "_proxy";
  std::string proxy = getenv(lower.c_str());
  // Like libcurl, never HTTP_PROXY: a CGI program finds the client's "Proxy:"
  // header under that name.
  if (proxy.empty() && parts.scheme != "http") {
    std::string upper = lower;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    proxy = getenv(upper.c_str());
  }
  if (proxy.empty()) proxy = getenv("all_proxy");
  if (proxy.empty()) proxy = getenv("ALL_PROXY");
  return proxy;
}

}  // namespace internal
}  // namespace lzelvo_setup
