// Which proxy a request goes through: the user's system proxy settings,
// asked once for every request by the HTTP worker.
//
// Windows: the user's WinHTTP/Internet Settings configuration
// (WinHttpGetIEProxyConfigForCurrentUser); with automatic detection or an
// automatic configuration script, WinHttpGetProxyForUrl runs the script for
// the URL; the manual proxy with its bypass list ("<local>" included) is used
// otherwise, and also when the script cannot be found or run. POSIX: the
// usual environment variables (no_proxy, https_proxy/HTTPS_PROXY,
// http_proxy, all_proxy/ALL_PROXY, each lower case first), read the way
// libcurl reads them.
//
// Never fails: whatever cannot be read or understood means a direct
// connection.
#pragma once

#include <functional>
#include <string>

namespace lzelvo_setup {

// The proxy for `url`, in the form libcurl's CURLOPT_PROXY takes
// ("host:port", "http://host:port", "socks5://host:port"), or "" for a
// direct connection.
std::string GetProxyForUrl(const std::string& url);

namespace internal {

// The parts of an absolute URL the proxy rules look at: the scheme and the
// host in lower case (an IPv6 address without its brackets) and the port
// (the scheme's default when the URL names none).
struct ProxyUrl {
  std::string scheme;
  std::string host;
  int port = 0;
};

// False when `url` is not "scheme://[user@]host[:port][/...]".
bool ParseProxyUrl(const std::string& url, ProxyUrl* parts);

// Windows' bypass list: entries separated by ";" (or blanks and commas),
// each a host pattern with "*" wildcards, optionally with a "scheme://"
// before and a ":port" after, matched without letter case; "<local>" stands
// for every host name without a dot (not an address literal).
bool BypassListMatches(const std::string& list, const ProxyUrl& url);

// libcurl's no_proxy list: entries separated by "," or blanks; "*" alone
// matches every host; otherwise a host name matches itself and every name
// below it (a leading "." is ignored), an address literal matches itself, an
// IPv4 "address/bits" matches its network.
bool NoProxyMatches(const std::string& list, const ProxyUrl& url);

// The entry for `scheme` of a Windows proxy list: "host:port" for every
// scheme, or "scheme=host:port" entries separated by ";" or blanks; an
// "https=" entry serves https, "http=" http, "socks=" any scheme as SOCKS4
// when nothing else fits. "" when the list names none.
std::string PickProxyFromList(const std::string& list, const std::string& scheme);

// The proxy the environment gives for `url` (see the POSIX rules above),
// `getenv` reading one variable ("" when unset).
std::string ProxyFromEnvironment(const std::string& url,
                                 const std::function<std::string(const char*)>& getenv);

}  // namespace internal
}  // namespace lzelvo_setup
