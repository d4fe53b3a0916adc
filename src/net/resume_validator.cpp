#include "net/resume_validator.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "platform/system.h"

namespace lzelvo_setup {

std::string ValidatorFile(const std::string& archive_file) { return archive_file + ".validator"; }

void RemoveArchive(const std::string& path) {
  RemoveFileQuietly(path);
  RemoveFileQuietly(ValidatorFile(path));
}

void SaveValidator(const std::string& archive, const std::string& url,
                   const std::string& validator) {
  const std::string file = ValidatorFile(archive);
  if (validator.empty()) {
    RemoveFileQuietly(file);
    return;
  }
  try {
    std::string text = nlohmann::json{{"url", url}, {"validator", validator}}.dump();
    std::ofstream out(FileSystemPath(file), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) RemoveFileQuietly(file);
  } catch (const std::exception&) {
    RemoveFileQuietly(file);  // a validator that is no UTF-8 text
  }
}

std::string LoadValidator(const std::string& archive, const std::string& url) {
  constexpr std::uintmax_t kMaxValidatorFileBytes = 16384;
  const std::string file = ValidatorFile(archive);
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(FileSystemPath(file), ec);
  if (ec || size > kMaxValidatorFileBytes) return std::string();
  try {
    nlohmann::json stored = ReadJsonFile(file);
    if (!stored.is_object() || stored.value("url", std::string()) != url) return std::string();
    std::string validator = stored.value("validator", std::string());
    bool plain = std::all_of(validator.begin(), validator.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
    return plain ? validator : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace lzelvo_setup
