#include "texts/texts.h"

#include <atomic>
#include <cstring>

namespace lzelvo_setup {
namespace {

// The fixed numbers other code relies on: the error block, and the last text.
static_assert(TextErrorNone == 0 && TextErrorConnection == 16 && TextErrorCode == 17,
              "the error texts are numbered by error code");
static_assert(TextUninstallProgram == 82 && TextSpaceNeeded == 84 && TextSpaceNeeds == 100 &&
                  TextReleaseRefused == 101 && TextThousandsSeparator == 115 &&
                  TextSwitchesHelp == 116 && kTextCount == 134,
              "texts are only ever appended");

// The table is built on first use rather than as namespace-scope objects, so
// that static initialisers of other files can already look texts up.

// One row a text: its key and its text in each language (indexed by
// Language).
struct Row {
  const char* key;
  std::string text[2];
};

const Row* Rows() {
  static const Row rows[kTextCount] = {
#define LZ_TEXT(id, russian, english) {#id, {russian, english}},
#include "texts/text_rows.inc"
#undef LZ_TEXT
  };
  return rows;
}

// -1 until the first lookup decides the language. Two threads deciding at
// once compute the same value from the same constant.
std::atomic<int> g_language{-1};

std::string FillFirst(const std::string& text, const std::string& value) {
  std::string result = text;
  std::string::size_type at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, value);
  return result;
}

}  // namespace

Language TextTable::CurrentLanguage() {
  int language = g_language.load(std::memory_order_relaxed);
  if (language < 0) {
    language = internal::LanguageFor(kBuildLanguage);
    g_language.store(language, std::memory_order_relaxed);
  }
  return static_cast<Language>(language);
}

const std::string& TextTable::Get(TextId id) { return internal::TextIn(CurrentLanguage(), id); }

std::string FillPercent(const std::string& text, int percent) {
  return FillFirst(text, std::to_string(percent));
}

std::string FillTitle(const std::string& text, const std::string& title) {
  return FillFirst(text, title);
}

std::string FillTexts(const std::string& text, std::initializer_list<std::string> values) {
  std::string out = text;
  size_t from = 0;
  for (const std::string& value : values) {
    const size_t at = out.find("%s", from);
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
    from = at + value.size();
  }
  return out;
}

namespace internal {

Language LanguageFor(const char* code) {
  if (std::strcmp(code, "EN") == 0) return English;
  return Russian;  // "RU" and every unknown code
}

void SetBuildLanguageForTesting(const char* code) {
  g_language.store(LanguageFor(code), std::memory_order_relaxed);
}

const std::string& TextIn(Language language, TextId id) {
  return Rows()[static_cast<int>(id)].text[static_cast<int>(language)];
}

const char* KeyOf(TextId id) { return Rows()[static_cast<int>(id)].key; }

}  // namespace internal
}  // namespace lzelvo_setup
