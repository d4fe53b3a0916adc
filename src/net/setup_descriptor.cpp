/*
 * Reads a setup descriptor from its JSON file into a SetupDescriptor and adds the trust checks for
 * a descriptor that has arrived; every rejection is an error::exception, mostly
 * kInvalidDescriptor. ReadTrustedDescriptor verifies the signature over the file's raw bytes
 * before CreateDescriptor parses the same file, so what is checked is what gets parsed. It then
 * requires a sha256 whenever keys are given and hands the expiry string to CheckDescriptorExpiry
 * with the current time. Both an accepted descriptor and an unparsable one leave a breadcrumb in
 * the downloader category.
 */
#include "net/setup_descriptor.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/string_util.h"
#include "net/download_log.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

// The whole of a small file (a descriptor or its signature, both limited in
// size while they arrive); "" when it does not open.
std::string ReadSmallFile(const std::string& file) {
  // A stream that fails to open reads as an immediate end, so the result is "" rather than an
  // error.
  std::ifstream in(FileSystemPath(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SetupDescriptor CreateDescriptor(const std::string& descriptor_file,
                                 const std::string& archive_file) {
  // The error_code form does not throw: a file whose size cannot be read skips the limit, and
  // ReadJsonFile then reports its own failure. Checking before parsing keeps an oversized file
  // from being parsed at all.
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(FileSystemPath(descriptor_file), ec);
  if (!ec && bytes > kMaxDescriptorBytes) {
    throw error::exception(error::kInvalidDescriptor,
                           "larger than " + std::to_string(kMaxDescriptorBytes) + " bytes");
  }
  nlohmann::json document;
  // Only nlohmann::json exceptions become "not a JSON document"; any other exception from
  // ReadJsonFile passes through unchanged.
  try {
    document = ReadJsonFile(descriptor_file);
  } catch (const nlohmann::json::exception& e) {
    sentry().breadcrumb_writer(kDownloaderCategory)
        << "CreateDescriptor: not JSON: " << Excerpt(e.what());
    throw error::exception(error::kInvalidDescriptor, "not a JSON document");
  }
  if (!document.is_object()) {
    throw error::exception(error::kInvalidDescriptor, "not a JSON object");
  }
  // The keys are tested in this order, so when several are missing only the first is named, e.g.
  // "size" for a document that has "url" but neither "size" nor "version".
  for (const char* key : {"url", "size", "version"}) {
    if (!document.contains(key)) throw error::exception(error::kInvalidDescriptor, key);
  }
  const nlohmann::json& url = document["url"];
  const nlohmann::json& size = document["size"];
  const nlohmann::json& version = document["version"];
  if (!url.is_string()) throw error::exception(error::kInvalidDescriptor, "url is not a string");
  if (!version.is_string()) {
    throw error::exception(error::kInvalidDescriptor, "version is not a string");
  }
  if (!size.is_number()) throw error::exception(error::kInvalidDescriptor, "size is not a number");
  double size_value = size.get<double>();
  // The negated test also rejects NaN. The bound is 2^32, so the value fits std::uint32_t:
  // 4294967295 passes, while 4294967296 and -1 throw.
  if (!(size_value >= 0.0) || size_value >= 4294967296.0) {
    throw error::exception(error::kInvalidDescriptor, "size is out of range");
  }

  SetupDescriptor descriptor;
  descriptor.url = url.get<std::string>();
  descriptor.path = archive_file;
  descriptor.version = version.get<std::string>();
  // A float is truncated through the double (12.9 gives 12); an integer is read exactly as uint64,
  // and the range check above has already ruled out negative ones.
  descriptor.size = size.is_number_float() ? static_cast<std::uint32_t>(size_value)
                                           : static_cast<std::uint32_t>(size.get<std::uint64_t>());
  descriptor.downloaded = 0;
  if (!StartsWithIgnoringAsciiCase(descriptor.url, "https://") || descriptor.url.size() <= 8) {
    throw error::exception(error::kInvalidDescriptor, "url is not an HTTPS address");
  }
  if (document.contains("sha256")) {
    const nlohmann::json& sha = document["sha256"];
    // A "sha256" of any other type becomes "" and fails the 64-digit test, so the key present with
    // a wrong type is an error, not ignored.
    std::string hex = sha.is_string() ? sha.get<std::string>() : std::string();
    bool valid = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                 });
    if (!valid) throw error::exception(error::kInvalidDescriptor, "sha256 is not a SHA-256");
    // Stored lowercase, so "AB…" and "ab…" give the same value.
    descriptor.sha256 = ToLowerAscii(hex);
  }
  if (document.contains("expires")) {
    const nlohmann::json& expires = document["expires"];
    std::int64_t at = 0;
    // The parsed time is discarded here; the descriptor keeps the text exactly as written, and
    // CheckDescriptorExpiry receives that text.
    if (!expires.is_string() || !ParseUtcTime(expires.get<std::string>(), &at)) {
      throw error::exception(error::kInvalidDescriptor, "expires is not a UTC time");
    }
    descriptor.expires = expires.get<std::string>();
  }

  sentry().breadcrumb_writer(kDownloaderCategory)
      << "CreateDescriptor: " << Excerpt(descriptor.url, kLogUrlBytes) << ", " << descriptor.size
      << ", " << archive_file;
  return descriptor;
}

SetupDescriptor ReadTrustedDescriptor(const std::string& descriptor_file,
                                      const std::string& archive_file,
                                      const std::vector<TrustedKey>& keys) {
  // Without keys, no signature file is read at all.
  if (!keys.empty()) {
    const std::string signature_file = descriptor_file + kSignatureSuffix;
    const bool absent = !FileExists(signature_file);
    // A missing signature file is passed as nullptr, which stays distinct from one that exists but
    // is empty ("").
    const std::string signature_text = absent ? std::string() : ReadSmallFile(signature_file);
    VerifyDescriptorSignature(ReadSmallFile(descriptor_file), absent ? nullptr : &signature_text,
                              keys);
  }
  SetupDescriptor descriptor = CreateDescriptor(descriptor_file, archive_file);
  if (!keys.empty() && descriptor.sha256.empty()) {
    // A signature binds the archive only through its SHA-256.
    throw error::exception(error::kInvalidDescriptor, "sha256");
  }
  // The last argument tells CheckDescriptorExpiry whether signing keys were given.
  CheckDescriptorExpiry(descriptor.expires, static_cast<std::int64_t>(std::time(nullptr)),
                        !keys.empty());
  return descriptor;
}

}  // namespace lzelvo_setup
