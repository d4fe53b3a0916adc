/*
 * Cuts the items into reader ranges in two passes. First it lists the items a range may start at,
 * with the bytes before each. Then, for each of the workers - 1 cuts, it picks the candidate
 * nearest that cut's share of dir.total. Finally it drops cuts that would leave a range without
 * bytes.
 */
#include "archive/ranges.h"

#include <cstdint>
#include <utility>

namespace w7zip {
namespace internal {

std::vector<size_t> SplitRanges(const Directory& dir, unsigned workers,
                                const std::vector<int>& blocks) {
  const bool aligned = blocks.size() == dir.sizes.size();
  // Candidate starts and the bytes before each.
  std::vector<std::pair<size_t, uint64_t>> starts;
  uint64_t done = 0;
  int last_block = -1;
  for (size_t i = 0; i < dir.sizes.size(); ++i) {
    // An item with block -1 (an empty file) neither starts a range nor changes last_block, so the
    // next item of the same block starts none either.
    if (i > 0 && (!aligned || (blocks[i] >= 0 && blocks[i] != last_block))) {
      starts.emplace_back(i, done);
    }
    if (aligned && blocks[i] >= 0) last_block = blocks[i];
    done += dir.sizes[i];
  }
  std::vector<size_t> bounds{0};
  size_t from = 0;
  for (unsigned k = 1; k < workers; ++k) {
    const uint64_t target = dir.total / workers * k;
    auto distance = [target](uint64_t at) { return at > target ? at - target : target - at; };
    size_t best = starts.size();
    for (size_t j = from; j < starts.size(); ++j) {
      // Strict < keeps the earliest of equally near candidates, and searching from `from` keeps
      // the bounds ascending.
      if (best == starts.size() || distance(starts[j].second) < distance(starts[best].second)) {
        best = j;
      }
    }
    if (best == starts.size()) break;
    bounds.push_back(starts[best].first);
    from = best + 1;
  }
  bounds.push_back(dir.sizes.size());
  // A range without data is no use.
  std::vector<size_t> useful{0};
  for (size_t k = 1; k < bounds.size(); ++k) {
    uint64_t bytes = 0;
    for (size_t i = useful.back(); i < bounds[k]; ++i) bytes += dir.sizes[i];
    // The last bound is kept even when its range holds no bytes, so the result always ends at the
    // item count.
    if (bytes > 0 || k + 1 == bounds.size()) useful.push_back(bounds[k]);
  }
  return useful;
}

}  // namespace internal
}  // namespace w7zip
