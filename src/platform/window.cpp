#include "platform/window.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/folders.h"
#include "platform/process.h"

namespace lzelvo_setup {
namespace internal {

int RoundedRowInset(int row, int height, int corner) {
  const double r = corner / 2.0;
  if (r <= 0 || row < 0 || row >= height) return 0;
  const int from_edge = std::min(row, height - 1 - row);
  const double dy = r - (from_edge + 0.5);
  if (dy <= 0) return 0;
  const double dx = std::sqrt(r * r - dy * dy);
  return std::max(0, static_cast<int>(std::lround(r - dx)));
}

}  // namespace internal
namespace {

// Removes the entries of `paths` marked new, last first (files before their
// folders), each folder only when empty.
void RemoveNew(const std::vector<std::string>& paths, const std::vector<bool>& is_new) {
  for (std::size_t i = paths.size(); i-- > 0;) {
    if (!is_new[i] || !FileExists(paths[i])) continue;
    RemoveEmptyDirectory(paths[i]);  // a file or a full folder stays
    if (!FileExists(paths[i])) continue;
    try {
      RemoveFile(paths[i]);  // a folder is no file: it stays
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void ReadToolkitOptionsWithoutTrace() {
  auto paths = std::make_shared<std::vector<std::string>>(internal::ToolkitPreferencesPaths());
  auto is_new = std::make_shared<std::vector<bool>>();
  for (const std::string& path : *paths) is_new->push_back(!FileExists(path));
  Fl::option(Fl::OPTION_VISIBLE_FOCUS);
  RemoveNew(*paths, *is_new);
  RunAtProcessEnd([paths, is_new] { RemoveNew(*paths, *is_new); });
}

}  // namespace lzelvo_setup
