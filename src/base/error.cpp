#include "base/error.h"

#include <cstddef>

#include "texts/texts.h"

namespace lzelvo_setup {
namespace error {
namespace {

// Each code with the text that heads its message. A code and its headline
// share their number (the texts 0 to 16 are the error block; kInstaller and
// kAlreadyInstalled show the texts at their numbers, "Error code" and the
// title), which is checked below when this file is compiled.
struct Headline {
  Code code;
  TextId text;
};

constexpr Headline kHeadlines[] = {
    {kUnknown, TextErrorNone},
    {kDownload, TextErrorDownloader},
    {kFileOpen, TextErrorFileOpen},
    {kInvalidDescriptor, TextErrorInvalidDescriptor},
    {kCreateProcess, TextErrorCreateProcess},
    {kCreateTempDir, TextErrorCreateTempDir},
    {kGetTempDir, TextErrorGetTempDir},
    {kGetDefaultInstallDir, TextErrorGetDefaultInstallDir},
    {kCreateDir, TextErrorCreateDir},
    {kPermissionsDir, TextErrorPermissionsDir},
    {kRegistry, TextErrorRegistry},
    {kApplicationDir, TextErrorApplicationDir},
    {kRemoveFile, TextErrorRemoveFile},
    {kCreateLink, TextErrorCreateLink},
    {kGetDiskSpace, TextErrorGetDiskSpace},
    {kRenameFile, TextErrorRenameFile},
    {kConnection, TextErrorConnection},
    {kInstaller, TextErrorCode},
    {kAlreadyInstalled, TextTitle},
};
constexpr std::size_t kCodeCount = sizeof kHeadlines / sizeof kHeadlines[0];

constexpr bool EveryCodeIsItsHeadlinesNumber() {
  for (std::size_t i = 0; i < kCodeCount; ++i) {
    if (static_cast<std::size_t>(kHeadlines[i].code) != i) return false;
    if (static_cast<int>(kHeadlines[i].text) != static_cast<int>(kHeadlines[i].code)) return false;
  }
  return true;
}
static_assert(EveryCodeIsItsHeadlinesNumber(), "codes are in order and numbered like their texts");
static_assert(kCodeCount == kAlreadyInstalled + 1, "every code has a headline");

// Codes added after the error block, each numbered like its headline.
constexpr Headline kLaterHeadlines[] = {
    {kNotEnoughSpace, TextNotEnoughSpace},
    {kReleaseRefused, TextReleaseRefused},
};

constexpr bool LaterCodesAreTheirHeadlinesNumbers() {
  for (const Headline& h : kLaterHeadlines) {
    if (static_cast<int>(h.text) != static_cast<int>(h.code)) return false;
  }
  return true;
}
static_assert(LaterCodesAreTheirHeadlinesNumbers(), "later codes are numbered like their texts");

// The headline of `code`; "Unknown error" for a number that is no code.
TextId HeadlineOf(int code) {
  if (code >= 0 && static_cast<std::size_t>(code) < kCodeCount) return kHeadlines[code].text;
  for (const Headline& h : kLaterHeadlines) {
    if (h.code == code) return h.text;
  }
  return TextErrorNone;
}

}  // namespace

exception::exception(int c, const std::string& detail) : code(c), detail_(detail) {}

const char* exception::what() const noexcept { return detail_.what(); }

std::string exception::UserMessage() const {
  std::string detail = what();
  std::string message = TextTable::Get(HeadlineOf(code));
  if (!detail.empty()) message += ": " + detail;
  message += ". \n";
  message += TextTable::Get(TextErrorCode);
  message += ": " + std::to_string(code);
  return message;
}

}  // namespace error
}  // namespace lzelvo_setup
