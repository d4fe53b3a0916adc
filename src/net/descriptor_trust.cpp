#include "net/descriptor_trust.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

constexpr char kCategory[] = "Downloader";

[[noreturn]] void Refuse(const std::string& reason) {
  throw error::exception(error::kReleaseRefused, reason);
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The parts of a version: split at "." and "-".
std::vector<std::string> VersionParts(const std::string& version) {
  std::vector<std::string> parts(1);
  for (char c : version) {
    if (c == '.' || c == '-') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<TrustedKey> BuildTrustedKeys() {
  std::vector<TrustedKey> keys;
  for (std::size_t i = 0; i < kReleaseKeyCount; ++i) {
    TrustedKey key;
    key.id = kReleaseKeys[i].id;
    std::string error;
    if (!ParseEcP256PublicKeyPem(kReleaseKeys[i].public_key_pem, &key.key, &error)) {
      sentry().breadcrumb_writer(kCategory) << "Release key " << key.id << " left out: " << error;
      continue;
    }
    keys.push_back(key);
  }
  return keys;
}

std::string DescribeReleaseTrust() {
  if (kReleaseKeyCount == 0) {
    return "Release signatures are not checked: this build names no release key and takes "
           "unsigned setup descriptors";
  }
  std::string line = "Release keys:";
  for (std::size_t i = 0; i < kReleaseKeyCount; ++i) {
    line += std::string(i == 0 ? " " : ", ") + kReleaseKeys[i].id;
  }
  return line;
}

bool ParseDescriptorSignature(const std::string& text, DescriptorSignature* signature) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return false;
  auto id = document.find("key_id");
  auto value = document.find("signature");
  if (id == document.end() || !id->is_string() || id->get<std::string>().empty() ||
      value == document.end() || !value->is_string()) {
    return false;
  }
  std::string bytes;
  if (!DecodeBase64(value->get<std::string>(), &bytes) || bytes.size() != 64) return false;
  signature->key_id = id->get<std::string>();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    signature->signature[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  return true;
}

void VerifyDescriptorSignature(const std::string& descriptor_bytes,
                               const std::string* signature_text,
                               const std::vector<TrustedKey>& keys) {
  if (keys.empty()) return;
  if (signature_text == nullptr) {
    sentry().breadcrumb_writer(kCategory) << "Descriptor refused: no signature";
    Refuse(TextTable::Get(TextReleaseUnsigned));
  }
  DescriptorSignature signature;
  if (!ParseDescriptorSignature(*signature_text, &signature)) {
    sentry().breadcrumb_writer(kCategory) << "Descriptor refused: the signature file does not read";
    Refuse(FillTitle(TextTable::Get(TextReleaseUnknownKey), "?"));
  }
  // The id as far as it may go into a log line or a message: printable ASCII,
  // 64 characters at most.
  std::string shown;
  for (char c : signature.key_id.substr(0, 64)) {
    shown += (c > 0x20 && c < 0x7f) ? c : '?';
  }
  for (const TrustedKey& key : keys) {
    if (key.id != signature.key_id) continue;
    std::string error;
    if (VerifyEcdsaP256Sha256(key.key, descriptor_bytes.data(), descriptor_bytes.size(),
                              signature.signature, &error)) {
      sentry().breadcrumb_writer(kCategory) << "Descriptor signed by " << shown;
      return;
    }
    sentry().breadcrumb_writer(kCategory)
        << "Descriptor refused: the signature of " << shown << " does not match"
        << (error.empty() ? "" : ": ") << error;
    Refuse(TextTable::Get(TextReleaseAltered));
  }
  sentry().breadcrumb_writer(kCategory) << "Descriptor refused: unknown key " << shown;
  Refuse(FillTitle(TextTable::Get(TextReleaseUnknownKey), shown));
}

bool ParseUtcTime(const std::string& text, std::int64_t* seconds) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20) return false;
  static const char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char f = kForm[i];
    if (f == 'd' ? (c < '0' || c > '9') : std::toupper(static_cast<unsigned char>(c)) != f) {
      return false;
    }
  }
  auto number = [&text](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  const int days_in_month = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > days_in_month) return false;
  *seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
             hour * 3600 + minute * 60 + second;
  return true;
}

void CheckDescriptorExpiry(const std::string& expires, std::int64_t now, bool required) {
  if (expires.empty()) {
    if (required) throw error::exception(error::kInvalidDescriptor, "expires");
    return;
  }
  std::int64_t at = 0;
  if (!ParseUtcTime(expires, &at)) {
    throw error::exception(error::kInvalidDescriptor, "expires is not a UTC time");
  }
  if (at <= now) {
    sentry().breadcrumb_writer(kCategory) << "Descriptor refused: expired " << expires;
    Refuse(FillTitle(TextTable::Get(TextReleaseExpired), expires));
  }
}

int CompareVersions(const std::string& a, const std::string& b) {
  std::vector<std::string> pa = VersionParts(a), pb = VersionParts(b);
  const std::size_t count = pa.size() > pb.size() ? pa.size() : pb.size();
  pa.resize(count, "0");
  pb.resize(count, "0");
  for (std::size_t i = 0; i < count; ++i) {
    // An empty part ("3..1", "") counts as "0", like a missing one.
    const std::string x = pa[i].empty() ? "0" : pa[i];
    const std::string y = pb[i].empty() ? "0" : pb[i];
    if (AllDigits(x) && AllDigits(y)) {
      // By number, whatever the leading zeros and the length.
      std::size_t xs = x.find_first_not_of('0'), ys = y.find_first_not_of('0');
      const std::string xn = xs == std::string::npos ? "" : x.substr(xs);
      const std::string yn = ys == std::string::npos ? "" : y.substr(ys);
      if (xn.size() != yn.size()) return xn.size() < yn.size() ? -1 : 1;
      if (xn != yn) return xn < yn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

void RefuseOlderThanInstalled(const std::string& offered, const std::string& installed) {
  if (installed.empty() || CompareVersions(offered, installed) >= 0) return;
  sentry().breadcrumb_writer(kCategory)
      << "Descriptor refused: version " << offered << " is older than the installed " << installed;
  Refuse(FillTexts(TextTable::Get(TextReleaseOlder), {offered, installed}));
}

}  // namespace lzelvo_setup
