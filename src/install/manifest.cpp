/*
 * Builds the installation's manifest from a 7z archive's directory, writes it as JSON into the
 * launcher folder, reads it back with strict validation, and checks single installed files against
 * its entries. ReadManifest reverses WriteManifest, turning any malformed field into kDamaged with
 * an empty manifest instead of throwing. InstalledPath maps an entry's "/"-separated path onto the
 * platform's separator for VerifyInstalledFile. CRCs travel as eight-digit hex text made by
 * CrcText and accepted back only by ParseCrc.
 */
#include "install/manifest.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "archive/listing.h"
#include "base/error.h"
#include "base/string_util.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace lzelvo_setup {

namespace {

// The only format version written and accepted; ReadManifest treats any other as damaged.
constexpr int kFormat = 1;

std::string CrcText(std::uint32_t crc) {
  // Eight hex digits plus the terminating NUL; for example 0xabcd prints as "0000abcd".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
  return text;
}

bool ParseCrc(const std::string& text, std::uint32_t* crc) {
  // Only exactly eight hex digits, in either case, are accepted, and *crc is left untouched on
  // failure; "0000abcd" yields 0xabcd.
  if (text.size() != 8) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Each digit shifts in four bits, so eight digits fill exactly 32 bits and cannot overflow.
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  *crc = value;
  return true;
}

// A relative path that stays inside the folder: "/"-separated parts, none
// empty, "." or "..", no "\" or ":" (a drive, a stream), no root.
bool IsSafeRelative(const std::string& path) {
  if (path.empty() || path.find_first_of("\\:") != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    // For example "/etc/x" fails on its empty first part, and "a//b" and "a/" on an empty later
    // one.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::string ManifestPath(const std::string& launcher_dir) {
  return JoinPath(launcher_dir, kManifestFileName);
}

Manifest ManifestOfArchive(const std::string& archive, const std::string& version,
                           const std::string& unpacked_dir) {
  std::vector<w7zip::ListedItem> items;
  try {
    items = w7zip::ListItems(archive);
  } catch (const std::exception& e) {
    // Any failure of the archive engine becomes the installer's own error code, keeping the
    // engine's text.
    throw error::exception(error::kInstaller, e.what());
  }
  Manifest manifest;
  manifest.version = version;
  for (const w7zip::ListedItem& item : items) {
    if (item.folder) {
      manifest.folders.push_back(item.name);
      continue;
    }
    ManifestFile file;
    file.path = item.name;
    file.size = item.size;
    if (item.crc_defined) {
      file.has_crc32 = true;
      file.crc32 = item.crc;
    } else if (item.size == 0) {
      file.has_crc32 = true;  // the CRC32 of no data
      file.crc32 = 0;
    } else if (!unpacked_dir.empty()) {
      file.has_crc32 = w7zip::FileCrc32(InstalledPath(unpacked_dir, item.name), &file.crc32);
    }
    manifest.files.push_back(std::move(file));
  }
  return manifest;
}

void WriteManifest(const std::string& launcher_dir, const Manifest& manifest) {
  nlohmann::json files = nlohmann::json::array();
  for (const ManifestFile& file : manifest.files) {
    nlohmann::json entry = {{"path", file.path}, {"size", file.size}};
    if (file.has_crc32) entry["crc32"] = CrcText(file.crc32);
    files.push_back(std::move(entry));
  }
  const nlohmann::json document = {{"format", kFormat},
                                   {"version", manifest.version},
                                   {"files", std::move(files)},
                                   {"folders", manifest.folders}};
  const std::string path = ManifestPath(launcher_dir);
  std::string text;
  try {
    // ensure_ascii off keeps non-ASCII names as raw UTF-8; the strict handler throws on invalid
    // UTF-8, and since the text is complete before the write, the old manifest is untouched then.
    text = document.dump(1, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
  } catch (const nlohmann::json::exception& e) {
    throw error::exception(error::kFileOpen, path + ": " + e.what());
  }
  WriteFileAtomically(path, text);
}

ManifestReading ReadManifest(const std::string& launcher_dir) {
  ManifestReading reading;
  const std::string path = ManifestPath(launcher_dir);
  if (!FileExists(path)) return reading;
  // Set before parsing so every early return below reports kDamaged.
  reading.state = ManifestState::kDamaged;
  nlohmann::json document;
  try {
    document = ReadJsonFile(path);
  } catch (const error::exception&) {
    reading.problem = path + ": cannot be read";
    return reading;
  } catch (const nlohmann::json::exception& e) {
    reading.problem = path + ": " + e.what();
    return reading;
  }
  auto damaged = [&](const std::string& why) {
    reading.problem = path + ": " + why;
    // Entries already parsed are discarded, so a damaged reading never carries a partial manifest.
    reading.manifest = Manifest();
    return reading;
  };
  if (!document.is_object()) return damaged("not an object");
  const auto format = document.find("format");
  // The format is checked before any other field, so a document of another format is rejected
  // whatever its layout.
  if (format == document.end() || !format->is_number_integer() || *format != kFormat) {
    return damaged("unknown format");
  }
  const auto version = document.find("version");
  const auto files = document.find("files");
  const auto folders = document.find("folders");
  if (version == document.end() || !version->is_string()) return damaged("no version");
  if (files == document.end() || !files->is_array()) return damaged("no files");
  if (folders == document.end() || !folders->is_array()) return damaged("no folders");
  Manifest& manifest = reading.manifest;
  manifest.version = version->get<std::string>();
  for (const nlohmann::json& entry : *files) {
    if (!entry.is_object()) return damaged("a file entry is not an object");
    const auto file_path = entry.find("path");
    const auto size = entry.find("size");
    if (file_path == entry.end() || !file_path->is_string() ||
        !IsSafeRelative(file_path->get<std::string>())) {
      return damaged("a file entry without a valid path");
    }
    // is_number_unsigned rejects negative numbers, fractions and numbers written as text.
    if (size == entry.end() || !size->is_number_unsigned()) {
      return damaged(file_path->get<std::string>() + ": no valid size");
    }
    ManifestFile file;
    file.path = file_path->get<std::string>();
    file.size = size->get<std::uint64_t>();
    const auto crc = entry.find("crc32");
    if (crc != entry.end()) {
      if (!crc->is_string() || !ParseCrc(crc->get<std::string>(), &file.crc32)) {
        return damaged(file.path + ": no valid crc32");
      }
      file.has_crc32 = true;
    }
    manifest.files.push_back(std::move(file));
  }
  for (const nlohmann::json& entry : *folders) {
    if (!entry.is_string() || !IsSafeRelative(entry.get<std::string>())) {
      return damaged("a folder entry without a valid path");
    }
    manifest.folders.push_back(entry.get<std::string>());
  }
  reading.state = ManifestState::kRead;
  return reading;
}

std::string InstalledPath(const std::string& launcher_dir, const std::string& relative) {
  std::string path = launcher_dir;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    // Each part is joined on its own: "a/b/c.txt" under "/opt/l" becomes
    // JoinPath(JoinPath(JoinPath("/opt/l", "a"), "b"), "c.txt").
    path = JoinPath(path, relative.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return path;
    start = end + 1;
  }
}

FileCheck VerifyInstalledFile(const std::string& launcher_dir, const ManifestFile& file) {
  const std::string path = InstalledPath(launcher_dir, file.path);
  std::error_code error;
  std::filesystem::path fs_path;
  try {
    fs_path = FileSystemPath(path);
  } catch (const std::exception&) {
    // A path the system cannot represent counts as a missing file.
    return FileCheck::kMissing;
  }
  const auto status = std::filesystem::status(fs_path, error);
  // The type is tested before the error so an absent file reads as kMissing, not kUnreadable.
  if (status.type() == std::filesystem::file_type::not_found) return FileCheck::kMissing;
  if (error) return FileCheck::kUnreadable;  // a folder on the way refuses access
  if (!std::filesystem::is_regular_file(status)) return FileCheck::kMissing;
  const auto size = std::filesystem::file_size(fs_path, error);
  if (error) return FileCheck::kUnreadable;
  // Size comes first so a file of another size is never read in full.
  if (static_cast<std::uint64_t>(size) != file.size) return FileCheck::kSizeDiffers;
  if (!file.has_crc32) return FileCheck::kIntact;
  std::uint32_t crc = 0;
  if (!w7zip::FileCrc32(path, &crc)) return FileCheck::kUnreadable;
  return crc == file.crc32 ? FileCheck::kIntact : FileCheck::kCrcDiffers;
}

std::string ManifestPathKey(const std::string& relative) {
  // A backslash separator marks Windows, whose names ignore ASCII case: "Data/A.bin" keys as
  // "data/a.bin" there and stays as is elsewhere.
  return kPathSeparator == '\\' ? ToLowerAscii(relative) : relative;
}

}  // namespace lzelvo_setup
