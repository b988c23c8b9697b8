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
// The index is a grid over CIELAB of its own: cubes two units on a side
// (wider for a short list), their colours side by side in memory. Each
// colour looks up and down in lightness, as far as its lightness term
// |dL| / S_L allows, and in a* and b* only as far as the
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
  double bottom_ = 0, top_ = 0;             // the least and greatest lightness
  Lab origin_{};                            // where the first cell starts
  double side_ = 0;                         // each cell's side in L*, a* and b*
  long cells_l_ = 0, cells_a_ = 0, cells_b_ = 0;
  long cell_of(double v, double origin) const;
  std::vector<Filed> filed_;                // cell by cell: by lightness, then a*, then b*
  std::vector<std::uint32_t> cell_at_;      // where each cell starts in filed_, and the end
  std::vector<std::uint32_t> where_;     // each colour's place in filed_
};

}  // namespace tintab

#endif  // TINTAB_NEAR_PAIRS_H
