/*
 * Maps the build's game id to its display title through a fixed table searched in order; an id not
 * in the table is shown as it is.
 */
#include "base/build_constants.h"

namespace lzelvo_setup {

namespace internal {

std::string GameTitleFor(const std::string& game_id) {
  struct Entry {
    const char* id;
    const char* title;
  };
  // Ids match exactly and case-sensitively, so "Amber_VALE" matches no entry. Two ids may share
  // one title.
  static const Entry kTitles[] = {
      {"RedCanyon", "Red Canyon"},
      {"Skyward_Origins", "Skyward Origins"},
      {"Amber_Vale", "Amber Vale"},
      {"Amber_VALE_EN", "Amber Vale"},
      {"FRT", "Хроники Севера: Ледяной рубеж"},
  };
  for (const Entry& e : kTitles) {
    if (game_id == e.id) return e.title;
  }
  // With no match the id itself is the title: "Foo" gives "Foo", and "" gives "".
  return game_id;
}

}  // namespace internal

std::string GetGameTitle() { return internal::GameTitleFor(kGameId); }

}  // namespace lzelvo_setup
