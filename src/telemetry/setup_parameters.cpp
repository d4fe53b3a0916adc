/*
 * Reads the user id, user token, client id and campaign number out of the setup's file name into
 * one process-wide set, records the client id and user id in the product's uninstall key, and
 * removes the token from text and files. ParseSetupParameters must run first: until then the token
 * is empty, so both masking functions leave their input unchanged.
 */
#include "telemetry/setup_parameters.h"

// GCC 12 reports a false "may be used uninitialized" inside <regex> once the
// sanitizers change its inlining (GCC bug 105562).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/build_constants.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace lzelvo_setup {
namespace {

SetupParameters& Parameters() {
  static SetupParameters parameters;
  return parameters;
}

}  // namespace

const SetupParameters& GetSetupParameters() { return Parameters(); }

SetupParameters ParseFileName(const std::string& file_name) {
  // For "x_ID42_abc_1524.5678_7.exe" kFull gives user id "42", token "abc", client id "1524.5678"
  // and campaign "7"; a name without the "_ID" part falls back to kShort for the last two.
  static const std::regex kFull(R"(_ID(\d+)_([0-9a-zA-Z]+)_(\d+.\S+)_(\d+))",
                                std::regex::ECMAScript);
  static const std::regex kShort(R"(_(\d+.\S+)_(\d+))", std::regex::ECMAScript);

  SetupParameters result;
  std::smatch match;
  if (std::regex_search(file_name, match, kFull)) {
    result.user_id = match[1];
    result.user_token = match[2];
    result.gcid = match[3];
    result.project_id = match[4];
  } else if (std::regex_search(file_name, match, kShort)) {
    result.gcid = match[1];
    result.project_id = match[2];
  }
  return result;
}

void ParseSetupParameters(const std::string& file_name) {
  SetupParameters& parameters = Parameters();
  parameters = ParseFileName(file_name);
  // Both patterns need digits for the client id, so an empty gcid means neither matched and the
  // registry is left alone.
  if (parameters.gcid.empty() && parameters.user_id.empty()) return;

  const std::string key = GetProductUninstallKey();
  CreateProductUninstallKey();
  if (!parameters.gcid.empty()) WriteRegistryString(key, "gcid", parameters.gcid);
  if (!parameters.user_id.empty()) WriteRegistryString(key, "userid", parameters.user_id);
}

void ParseSetupParameters() { ParseSetupParameters(GetApplicationFileName()); }

std::string MaskSecrets(const std::string& text, const std::string& token) {
  // An empty token would be found at every position without moving from forward, so the loop would
  // never end.
  if (token.empty()) return text;
  std::string result;
  result.reserve(text.size());
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type at = text.find(token, from);
    if (at == std::string::npos) break;
    result.append(text, from, at - from);
    result += kSecretMask;
    // Searching resumes after the match, so with token "aa" the text "aaa" becomes the mask
    // followed by "a".
    from = at + token.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}

std::string MaskSecrets(const std::string& text) {
  return MaskSecrets(text, Parameters().user_token);
}

bool MaskSecretsInFile(const std::string& path, const std::string& token) {
  if (token.empty()) return true;
  const auto file_path = FileSystemPath(path);
  std::string data;
  {
    std::ifstream in(file_path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return false;
    data = content.str();
  }
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  const std::size_t n = token.size();
  bool changed = false;
  // Each position is tried as 8-bit text, then as UTF-16LE, case-insensitive per byte;
  // replacements keep the length, so offsets in a binary file stay valid.
  for (std::size_t at = 0; at < data.size(); ++at) {
    if (!same(data[at], token[0])) continue;
    if (data.size() - at >= n) {
      std::size_t k = 0;
      while (k < n && same(data[at + k], token[k])) ++k;
      if (k == n) {
        data.replace(at, n, n, '*');
        changed = true;
        continue;
      }
    }
    if (data.size() - at >= 2 * n) {
      std::size_t k = 0;
      while (k < n && same(data[at + 2 * k], token[k]) && data[at + 2 * k + 1] == '\0') ++k;
      if (k == n) {
        for (k = 0; k < n; ++k) data[at + 2 * k] = '*';
        changed = true;
      }
    }
  }
  if (!changed) return true;
  // Opened for update without truncation; the buffer has the original length, so writing it from
  // the start rewrites every byte.
  std::fstream out(file_path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.flush();
  return static_cast<bool>(out);
}

bool MaskSecretsInFile(const std::string& path) {
  return MaskSecretsInFile(path, Parameters().user_token);
}

}  // namespace lzelvo_setup
