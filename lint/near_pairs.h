// near_pairs.h - every pair of colours that lie closer than a distance by
// CIEDE2000, found without comparing every pair. Pure computation, no I/O.
#ifndef TINTAB_NEAR_PAIRS_H
#define TINTAB_NEAR_PAIRS_H

#include <cstddef>
#include <vector>

#include "colour_record.h"

namespace tintab {

struct NearPair {
  std::size_t first;   // indexes into the colours given, first < second
  std::size_t second;
  double difference;   // ciede2000() of the two, below the distance
};

// Every pair of `colours` (8-bit intensities) whose CIEDE2000 difference is
// below `distance`, ordered by `second` and then `first`, each difference
// exactly ciede2000(colours[first], colours[second]) in CIELAB. The colours
// are filed in slabs of lightness, each slab in order of a*; a colour is
// compared only with those of the slabs that its lightness term, |dL| / S_L,
// can reach, and within them only with those whose a* and b* lie within
// the reach that the reader's lower bound (ciede2000_lower_bound) leaves;
// that bound then skips most of the rest before the full formula. Exactly
// the pairs of a search of all pairs. Large sets are searched by up to 8
// threads. A distance of 0 or less finds nothing.
std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance);

}  // namespace tintab

#endif  // TINTAB_NEAR_PAIRS_H
