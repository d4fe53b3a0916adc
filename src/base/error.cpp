#include "base/error.h"

#include "gui/texts.h"

namespace lzelvo_setup {
namespace error {

exception::exception(int c, const std::string& detail) : code(c), detail_(detail) {}

const char* exception::what() const noexcept { return detail_.what(); }

std::string exception::UserMessage() const {
  std::string detail = what();
  std::string message = TextTable::Get(static_cast<TextId>(code));
  if (!detail.empty()) message += ": " + detail;
  message += ". \n";
  message += TextTable::Get(TextErrorCode);
  message += ": " + std::to_string(code);
  return message;
}

}  // namespace error
}  // namespace lzelvo_setup
