// near_pairs.h - every pair of colours that lie closer than a distance by
// CIEDE2000, found without comparing every pair. Pure computation, no I/O.
#ifndef TINTAB_NEAR_PAIRS_H
#define TINTAB_NEAR_PAIRS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colour_difference.h"
#include "colour_record.h"

namespace tintab {

struct NearPair {
  std::size_t first;   // indexes into the colours given, first < second
  std::size_t second;
  double difference;   // ciede2000() of the two, below the distance
};

// Every pair of `colours` (8-bit intensities) whose CIEDE2000 difference is
// below `distance`, ordered by `second` and then `first`, each difference
// exactly ciede2000(colours[first], colours[second]) in CIELAB.
//
// The index is a grid over CIELAB of its own: slabs of a quarter unit of
// lightness, each slab's colours in order of a*. Each colour looks up and
// down in lightness, as far as its lightness term |dL| / S_L allows, and
// within each slab only at the span of a* (and then of b*) that the
// reader's lower bound (ciede2000_lower_bound) leaves open around it. The
// pairs left go through that bound, then a tighter one worked out from the
// pair's own chroma terms, before the full formula. Exactly the pairs of a
// search of all pairs. A distance of 0 or less finds nothing.
std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance);

// The same search, one colour at a time: the index is built once over the
// colours, and neighbours(i) gives every other colour closer than the
// distance to colour i, lighter or darker, each difference exactly
// ciede2000() of the two in the order of their indexes. Its memory is a few
// dozen bytes a colour, whatever the number of pairs; neighbours() may be
// called from several threads at once.
class NearColourIndex {
 public:
  // `ranks`, when given, holds a number for each colour that
  // neighbours() can select by.
  NearColourIndex(const std::vector<ColourValue>& colours, double distance,
                  const std::vector<std::uint32_t>* ranks = nullptr);

  struct Neighbour {
    std::size_t index;
    double difference;
  };
  // Appends to `*out` every colour j != i closer than the distance to i, in
  // no set order; only the colours whose rank is below `before` (the
  // search skips the others before it measures them).
  void neighbours(std::size_t i, std::vector<Neighbour>* out, std::uint32_t before = 0xFFFFFFFFu) const;

 private:
  // A colour filed in its slab: its own CIELAB values, the very doubles
  // the formula takes.
  struct Filed {
    double a, b, L, chroma;
    std::uint32_t index;
    std::uint32_t rank;  // filed here, beside the rest, so that the search reads no other array
  };
  double distance_;
  double divisor_ = 0;
  double bottom_ = 0, top_ = 0;
  long low_ = 0, high_ = 0;
  std::vector<Filed> filed_;             // slab by slab, each in order of a*
  std::vector<std::uint32_t> slab_at_;   // where each slab starts in filed_, and the end
  std::vector<std::uint32_t> where_;     // each colour's place in filed_
};

}  // namespace tintab

#endif  // TINTAB_NEAR_PAIRS_H
