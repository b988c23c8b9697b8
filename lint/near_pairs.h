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
// below `distance`, ordered by `second` and then `first`. The colours are
// sorted by lightness and each one is compared only with those whose
// lightness term alone, |dL| / S_L, leaves room for a nearer pair; within
// that window the reader's lower bound (ciede2000_lower_bound) skips most
// pairs before the full formula. Exactly the pairs of a search of all
// pairs. A distance of 0 or less finds nothing.
std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance);

}  // namespace tintab

#endif  // TINTAB_NEAR_PAIRS_H
