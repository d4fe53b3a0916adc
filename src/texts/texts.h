// Every text the user sees, in the two language editions of the program.
// The edition is fixed when the program is built (kBuildLanguage); nothing is
// read from the system locale or from a file. The table is built on its first
// use (thread-safely) and is read-only afterwards, so lookups are safe from any
// thread without a lock; strings handed out stay valid until the process ends.
#pragma once

#include <initializer_list>
#include <string>

#include "lz_edition.h"  // generated: LZ_GAME_ID, LZ_LANGUAGE

namespace lzelvo_setup {

// Number of every text, generated from the rows of texts/text_rows.inc (the
// row's position is its number). The numbers 0 to 16 are at the same time the
// error codes (base/error.h), which base/error.cpp checks when compiled.
// The numbers are contiguous and only ever appended.
enum TextId : int {
#define LZ_TEXT(id, russian, english) id,
#include "texts/text_rows.inc"
#undef LZ_TEXT
  kTextIdEnd  // not a text: the number of texts
};

inline constexpr int kTextCount = kTextIdEnd;

// Language index; the value selects the column of the text table.
enum Language : int {
  Russian = 0,
  English = 1,
};

// The language code of this build: the build setting LZ_LANGUAGE, "EN" or
// "RU" (cmake/LzEdition.cmake refuses others). Any other code selects Russian.
inline constexpr const char kBuildLanguage[] = LZ_LANGUAGE;

class TextTable {
 public:
  // The language of this build, decided from kBuildLanguage on the first call
  // and cached for the rest of the process.
  static Language CurrentLanguage();

  // The text of `id` in the build's language. `id` must be a TextId value
  // (0 to kTextCount - 1); there is no range check.
  static const std::string& Get(TextId id);
};

// `text` with its first "%s" replaced by the decimal `percent`; the rest of
// the text (the " %)" after the placeholder) stays as it is. A text without
// "%s" comes back unchanged. For the progress lines, which must never be used
// as printf formats.
std::string FillPercent(const std::string& text, int percent);

// `text` with its first "%s" replaced by `title` (a game's display title).
// A text without "%s" comes back unchanged.
std::string FillTitle(const std::string& text, const std::string& title);

// `text` with its "%s" placeholders replaced by `values` in order, each value
// inserted verbatim (a "%s" inside a value is not filled). Placeholders left
// over stay; values left over are dropped. For the texts with a "%s" that
// are shown as they are (never given to a printf-style function as format).
std::string FillTexts(const std::string& text, std::initializer_list<std::string> values);

namespace internal {
// The language a build with language code `code` uses: English for "EN",
// Russian for "RU" and for everything else.
Language LanguageFor(const char* code);

// Makes every later lookup use the language of build language code `code`,
// as if kBuildLanguage were `code`. For tests of the other edition; call it
// while no other thread looks texts up, and call it with kBuildLanguage to
// return to the build's language.
void SetBuildLanguageForTesting(const char* code);

// Lookups in an explicit language, independent of the build's language.
const std::string& TextIn(Language language, TextId id);

// The key name of `id` ("TextYes" for TextYes).
const char* KeyOf(TextId id);
}  // namespace internal

}  // namespace lzelvo_setup
