#include "platform/window.h"

#include <algorithm>
#include <cmath>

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
}  // namespace lzelvo_setup
