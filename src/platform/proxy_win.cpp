#include <windows.h>
#include <winhttp.h>

#include <mutex>
#include <stdexcept>

#include "platform/folders.h"
#include "platform/proxy.h"

namespace lzelvo_setup {
namespace {

std::string Utf8OrEmpty(const wchar_t* text) {
  if (text == nullptr) return "";
  try {
    return WideToUtf8(text);
  } catch (const std::range_error&) {
    return "";
  }
}

// The user's settings, their strings freed with GlobalFree as WinHTTP asks.
struct UserProxyConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool ok = false;
  UserProxyConfig() { ok = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE; }
  ~UserProxyConfig() {
    if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
  }
  UserProxyConfig(const UserProxyConfig&) = delete;
  UserProxyConfig& operator=(const UserProxyConfig&) = delete;
};

// One WinHTTP session for the whole process: it keeps the downloaded
// configuration script between requests. Automatic detection that found
// nothing is not tried again (each try waits for DHCP and DNS).
std::mutex g_session_mutex;
HINTERNET g_session = nullptr;
bool g_detection_failed = false;

enum class ScriptAnswer { kNone, kDirect, kProxy };

// Runs automatic detection and/or the configuration script for `url`.
ScriptAnswer AskScript(const std::wstring& url, const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& user,
                       std::string* proxy, std::string* bypass) {
  std::lock_guard<std::mutex> lock(g_session_mutex);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (user.fAutoDetect && !g_detection_failed) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (user.lpszAutoConfigUrl != nullptr && user.lpszAutoConfigUrl[0] != L'\0') {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
  }
  if (options.dwFlags == 0) return ScriptAnswer::kNone;
  options.fAutoLogonIfChallenged = TRUE;
  if (g_session == nullptr) {
    g_session = WinHttpOpen(L"proxy", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (g_session == nullptr) return ScriptAnswer::kNone;
  }
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(g_session, url.c_str(), &options, &info)) {
    if (GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED) g_detection_failed = true;
    return ScriptAnswer::kNone;
  }
  ScriptAnswer answer = ScriptAnswer::kDirect;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
    *proxy = Utf8OrEmpty(info.lpszProxy);
    *bypass = Utf8OrEmpty(info.lpszProxyBypass);
    if (!proxy->empty()) answer = ScriptAnswer::kProxy;
  }
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  return answer;
}

}  // namespace

std::string GetProxyForUrl(const std::string& url) {
  internal::ProxyUrl parts;
  if (!internal::ParseProxyUrl(url, &parts)) return "";
  UserProxyConfig user;
  if (!user.ok) return "";
  std::wstring wide_url;
  try {
    wide_url = Utf8ToWide(url);
  } catch (const std::range_error&) {
    return "";
  }
  std::string proxy;
  std::string bypass;
  switch (AskScript(wide_url, user.config, &proxy, &bypass)) {
    case ScriptAnswer::kDirect:
      return "";
    case ScriptAnswer::kProxy:
      if (internal::BypassListMatches(bypass, parts)) return "";
      return internal::PickProxyFromList(proxy, parts.scheme);
    case ScriptAnswer::kNone:
      break;  // no script, or none that answered: the manual settings
  }
  proxy = Utf8OrEmpty(user.config.lpszProxy);
  if (proxy.empty()) return "";
  if (internal::BypassListMatches(Utf8OrEmpty(user.config.lpszProxyBypass), parts)) return "";
  return internal::PickProxyFromList(proxy, parts.scheme);
}

}  // namespace lzelvo_setup
