// near_index.h - the search behind ColourDatabase::nearest(): records kept
// with their CIELAB values in order of lightness, and the ones nearest to a
// colour by CIEDE2000. Pure computation, no I/O.
#ifndef TINTAB_NEAR_INDEX_H
#define TINTAB_NEAR_INDEX_H

#include <cstddef>
#include <vector>

#include "colour_difference.h"
#include "read_results.h"
#include "rgb8.h"

namespace tintab {

class NearIndex {
 public:
  // Takes the records to search: key and 8-bit intensities (their
  // `difference` is not read). Works out each one's CIELAB values once.
  explicit NearIndex(std::vector<NearColour> records);

  // Up to `count` records nearest to `target`, nearest first, each with its
  // difference. Differences within 1e-9 of the one before count as equal,
  // and equal ones go in key byte order: the same answers, to the bit, as
  // sorting every record so.
  std::vector<NearColour> search(const Rgb8& target, std::size_t count) const;

  // One record that search() found: its difference, and where it is in
  // record() (an index that stays the same for the life of the index).
  struct Hit {
    double difference;
    std::size_t index;
  };
  // search()'s answers as hits, in the same order.
  std::vector<Hit> search_hits(const Rgb8& target, std::size_t count) const;

  std::size_t size() const { return records_.size(); }
  const NearColour& record(std::size_t index) const { return records_[index]; }

 private:
  std::vector<Lab> labs_;          // in order of lightness
  std::vector<double> chromas_;    // hypot(a, b) of each
  std::vector<NearColour> records_;  // in the same order
};

}  // namespace tintab

#endif  // TINTAB_NEAR_INDEX_H
