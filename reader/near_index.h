// near_index.h - the search behind ColourDatabase::nearest(): records kept
// with their CIELAB values in order of lightness, and the ones nearest to a
// colour by CIEDE2000. Pure computation, no I/O.
#ifndef TINTAB_NEAR_INDEX_H
#define TINTAB_NEAR_INDEX_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "colour_difference.h"
#include "read_results.h"
#include "rgb8.h"

namespace tintab {

// The records to index, gathered by a walk: every key in one buffer, so
// that a load of a million records makes no allocation per record.
struct NearRecords {
  std::string keys;                  // every key's bytes, one after another
  std::vector<std::size_t> ends;     // where each key ends in `keys`
  std::vector<ColourValue> colours;  // each one's 8-bit intensities

  void add(std::string_view key, const ColourValue& colour) {
    keys.append(key);
    ends.push_back(keys.size());
    colours.push_back(colour);
  }
  std::size_t size() const { return colours.size(); }
};

class NearIndex {
 public:
  // Takes the records to search. Works out each one's CIELAB values once.
  explicit NearIndex(NearRecords records);
  // The same from records with their keys (their `difference` is not read).
  explicit NearIndex(const std::vector<NearColour>& records);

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

  std::size_t size() const { return colours_.size(); }
  std::string_view key(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(keys_).substr(begin, ends_[index] - begin);
  }
  const ColourValue& colour(std::size_t index) const { return colours_[index]; }

 private:
  // Everything in order of lightness.
  std::vector<Lab> labs_;
  std::vector<double> chromas_;  // hypot(a, b) of each
  std::string keys_;
  std::vector<std::size_t> ends_;
  std::vector<ColourValue> colours_;
};

}  // namespace tintab

#endif  // TINTAB_NEAR_INDEX_H
