// How an archive is cut into ranges of items for several readers.
#pragma once

#include <cstddef>
#include <vector>

#include "archive/archive_reader.h"

namespace w7zip {
namespace internal {

// The first item of each of `workers` ranges of about equal unpacked size,
// and the end (so range k is [result[k], result[k + 1])); fewer ranges when
// items are too few or too large, and no range without data. With the items'
// solid blocks known (`blocks`, one per item, as ItemBlocks gives them),
// ranges start only where a block starts, so that no reader decodes data it
// does not write; otherwise at any item.
std::vector<size_t> SplitRanges(const Directory& dir, unsigned workers,
                                const std::vector<int>& blocks);

}  // namespace internal
}  // namespace w7zip
