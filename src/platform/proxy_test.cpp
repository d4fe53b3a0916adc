#include "platform/proxy.h"

#include <map>

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

internal::ProxyUrl Url(const std::string& text) {
  internal::ProxyUrl url;
  EXPECT_TRUE(internal::ParseProxyUrl(text, &url)) << text;
  return url;
}

TEST(ProxyUrl, TakesSchemeHostAndPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"https://CDN.Example.com/game-center_en/setup_desc.json", true, "https", "cdn.example.com",
       443},
      {"http://127.0.0.1:27480/launcher/production", true, "http", "127.0.0.1", 27480},
      {"HTTPS://user:secret@host:8443?x=1", true, "https", "host", 8443},
      {"https://[::1]:27443/", true, "https", "::1", 27443},
      {"https://[fe80::1]/", true, "https", "fe80::1", 443},
      {"ftp://host/file", true, "ftp", "host", 0},
      {"no-scheme.example.com/path", false, "", "", 0},
      {"https:///path", false, "", "", 0},
      {"https://host:port/", false, "", "", 0},
      {"https://[::1/", false, "", "", 0},
  };
  for (const auto& c : cases) {
    internal::ProxyUrl url;
    ASSERT_EQ(internal::ParseProxyUrl(c.url, &url), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(url.scheme, c.scheme) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
  }
}

TEST(BypassList, MatchesLikeWindows) {
  struct Case {
    const char* list;
    const char* url;
    bool bypass;
  };
  const Case cases[] = {
      {"", "https://cdn.example.com/", false},
      // <local>: names without a dot, never an address.
      {"<local>", "https://intranet/", true},
      {"<local>", "https://cdn.example.com/", false},
      {"<local>", "https://127.0.0.1/", false},
      {"<local>", "https://[::1]/", false},
      // Wildcards, letter case, separators and blanks.
      {"*.example.com", "https://CDN.Example.COM/x", true},
      {"*.example.com", "https://example.com/", false},
      {"foo.test; *.example.com ;<local>", "https://a.b.example.com/", true},
      {"10.*", "http://10.1.2.3/", true},
      {"10.*", "http://110.1.2.3/", false},
      {"127.0.0.1", "https://127.0.0.1:27443/", true},
      {"*cdn*", "https://eu-cdn-3.example.com/", true},
      // A scheme or a port in the entry must fit too.
      {"http://host.test", "https://host.test/", false},
      {"https://host.test", "https://host.test/", true},
      {"host.test:8080", "http://host.test:8080/", true},
      {"host.test:8080", "http://host.test/", false},
      {"[::1]", "https://[::1]:27443/", true},
      {"<-loopback>", "https://intranet/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::BypassListMatches(c.list, Url(c.url)), c.bypass)
        << c.list << " / " << c.url;
  }
}

TEST(NoProxyList, MatchesLikeLibcurl) {
  struct Case {
    const char* list;
    const char* url;
    bool bypass;
  };
  const Case cases[] = {
      {"", "https://cdn.example.com/", false},
      {"*", "https://cdn.example.com/", true},
      // A name covers itself and the names below it, not a longer name.
      {"example.com", "https://example.com/", true},
      {"example.com", "https://cdn.EXAMPLE.com/", true},
      {".example.com", "https://cdn.example.com/", true},
      {"example.com", "https://badexample.com/", false},
      {"cdn.example.com", "https://example.com/", false},
      {"foo.test, example.com ,bar", "https://a.example.com/", true},
      // Addresses: exact, or an IPv4 network; never a name suffix.
      {"127.0.0.1", "http://127.0.0.1:27480/", true},
      {"0.0.1", "http://127.0.0.1/", false},
      {"127.0.0.0/8", "http://127.1.2.3/", true},
      {"10.0.0.0/8", "http://127.0.0.1/", false},
      {"0.0.0.0/0", "http://192.168.1.1/", true},
      {"::1", "https://[::1]:27443/", true},
      {"[::1]", "https://[::1]/", true},
      {"localhost", "http://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::NoProxyMatches(c.list, Url(c.url)), c.bypass) << c.list << " / " << c.url;
  }
}

TEST(ProxyList, PicksTheSchemesEntry) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* proxy;
  };
  const Case cases[] = {
      {"", "https", ""},
      {"127.0.0.1:3128", "https", "http://127.0.0.1:3128"},
      {"127.0.0.1:3128", "http", "http://127.0.0.1:3128"},
      {"http=web:80;https=secure:443", "https", "http://secure:443"},
      {"http=web:80;https=secure:443", "http", "http://web:80"},
      {"http=web:80", "https", ""},
      {"HTTPS=secure:443 ftp=f:21", "https", "http://secure:443"},
      {"socks=s:1080", "https", "socks4://s:1080"},
      {"socks=s:1080;https=secure:443", "https", "http://secure:443"},
      {"first:1; second:2", "https", "http://first:1"},
      {"https=", "https", ""},
      {"socks5://s:1080", "https", "socks5://s:1080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::PickProxyFromList(c.list, c.scheme), c.proxy)
        << c.list << " / " << c.scheme;
  }
}

TEST(ProxyFromEnvironment, FollowsLibcurlsVariables) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    const char* url;
    const char* proxy;
  };
  const Case cases[] = {
      {{}, "https://cdn.example.com/", ""},
      {{{"https_proxy", "http://p:1"}}, "https://cdn.example.com/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:2"}}, "https://cdn.example.com/", "http://p:2"},
      {{{"https_proxy", "http://p:1"}, {"HTTPS_PROXY", "http://p:2"}}, "https://h/", "http://p:1"},
      // http_proxy in lower case only.
      {{{"HTTP_PROXY", "http://p:3"}}, "http://h/", ""},
      {{{"http_proxy", "http://p:3"}}, "http://h/", "http://p:3"},
      {{{"http_proxy", "http://p:3"}}, "https://h/", ""},
      {{{"all_proxy", "socks5://s:1080"}}, "https://h/", "socks5://s:1080"},
      {{{"ALL_PROXY", "socks5://s:1080"}}, "http://h/", "socks5://s:1080"},
      {{{"https_proxy", "http://p:1"}, {"all_proxy", "socks5://s:1"}}, "https://h/", "http://p:1"},
      // no_proxy (or NO_PROXY when it is unset) wins.
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
       "https://cdn.example.com/",
       ""},
      {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "*"}}, "https://h/", ""},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "other.test"}, {"NO_PROXY", "*"}},
       "https://h/",
       "http://p:1"},
      {{{"https_proxy", "http://p:1"}}, "not a url", ""},
  };
  for (const auto& c : cases) {
    const std::string proxy = internal::ProxyFromEnvironment(c.url, [&](const char* name) {
      const auto found = c.env.find(name);
      return found == c.env.end() ? std::string() : found->second;
    });
    EXPECT_EQ(proxy, c.proxy) << c.url;
  }
}

}  // namespace
}  // namespace lzelvo_setup
