// The start page's size check and folder choice: the game's size and the
// drive's free space measured on a thread of its own, the size line and the
// Install button set from them on the GUI thread; the folder picker.
#include "gui/wizard.h"

#include "gui/wizard_internal.h"

#include <FL/Fl_Box.H>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "base/build_constants.h"
#include "base/error.h"
#include "flows/progress_estimate.h"
#include "gui/image_button.h"
#include "gui/main_window.h"
#include "gui/page_widgets.h"
#include "gui/start_page.h"
#include "gui/text_edit.h"
#include "http/http_worker.h"
#include "net/downloader.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "texts/texts.h"

namespace lzelvo_setup {
namespace gui {

SpaceLine GameSpaceLine(long long megabytes, std::uint64_t free_bytes) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  const std::uint64_t needed = megabytes > 0 ? static_cast<std::uint64_t>(megabytes) : 0;
  const std::string needed_text = FormatBytes(needed * kMegabyte);
  if (free_bytes == 0) {
    // A drive whose space cannot be told (no drive letter): no refusal.
    return {true, FillTexts(TextTable::Get(TextSpaceNeeds), {needed_text})};
  }
  const bool fits = needed <= free_bytes / kMegabyte;
  return {fits, FillTexts(TextTable::Get(fits ? TextSpaceNeedsFree : TextSpaceTooLittle),
                          {needed_text, FormatBytes(free_bytes)})};
}

namespace {

// One measurement of the start page: the game's size and the free space of
// the drive of the game folder, made on a thread of its own.
struct GameSizeReading {
  unsigned generation = 0;
  long long megabytes = 0;
  std::uint64_t free_bytes = 0;
  std::exception_ptr error;  // the program's error of the fetch
  std::string error_detail;
};

// The latest measurement asked for (GUI thread): an older one that arrives
// later is dropped.
unsigned g_sizeGeneration = 0;

// Awake handler (GUI thread): the measurement's result (owned here from now
// on). A size that cannot be had ends the program through the error box of
// main, as any error before the event loop does; offline the size line goes
// and the installation's own space check remains.
void ShowGameSize(void* data) {
  const std::unique_ptr<GameSizeReading> reading(static_cast<GameSizeReading*>(data));
  if (reading->generation != g_sizeGeneration) return;
  if (reading->error) {
    if (Options().source_dir.empty()) std::rethrow_exception(reading->error);
    Breadcrumb() << "Game size unknown: " << reading->error_detail;
    Window().start->ShowSizeLine(StartPage::SizeLine::kUnknown);
    return;
  }
  const SpaceLine space = GameSpaceLine(reading->megabytes, reading->free_bytes);
  Window().start->ShowSizeLine(
      space.fits ? StartPage::SizeLine::kFits : StartPage::SizeLine::kTooLittle, space.text);
}

void MeasureGameSize(GameSizeReading* reading, const std::string& games_dir) {
  try {
    // The metadata is fetched, when needed, on a worker of its own.
    HttpWorker worker;
    reading->megabytes = Downloader(worker).LoadGameSize();
    reading->free_bytes = GetFreeSpace(games_dir);
  } catch (const error::exception& e) {
    reading->error = std::current_exception();
    reading->error_detail = e.what();
  }
  Fl::awake(ShowGameSize, reading);
}

}  // namespace

void UpdateGameSize() {
  // A passive run shows no start page; the installation checks the space.
  if (g_passive) return;
  StartPage& page = *Window().start;
  page.ShowSizeLine(StartPage::SizeLine::kMeasuring);
  auto reading = std::make_unique<GameSizeReading>();
  reading->generation = ++g_sizeGeneration;
  std::thread(MeasureGameSize, reading.release(), InputValue(page.game_dir_edit)).detach();
}

std::string ChosenFolder(const std::string& picked, bool games_folder) {
  std::string path = picked;
  const std::string separator(1, kPathSeparator);
  if (games_folder) {
    if (path.empty() || path.back() != kPathSeparator) path += separator;
    path += std::string(kGamesFolderName) + separator + kGameId;
  } else if (path.find(kProductName) == std::string::npos) {
    if (path.empty() || path.back() != kPathSeparator) path += separator;
    path += kProductName;
  }
  return path;
}

void WizardChooseDir(TextEdit* input) {
  const std::string current = InputValue(input);
  Breadcrumb() << "ChooseDir: " << current;
  const std::string picked = BrowseForFolder(current);
  if (picked.empty()) return;
  const std::string path = ChosenFolder(picked, input == Window().start->game_dir_edit);
  SetPathField(input, path.c_str());
  UpdateGameSize();
}

}  // namespace gui
}  // namespace lzelvo_setup
