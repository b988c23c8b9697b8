// near_index.h - the one nearest-colour search: records filed with their
// CIELAB values in a k-d tree (lab_tree.h), and the ones nearest to a colour
// by CIEDE2000, for ColourDatabase::nearest(), the snapshot (and so
// --near, --near=-, --unique and tintab-serve); and every colour of a list
// within a distance of another, for tintab-lint's near duplicates. Pure
// computation, no I/O.
#ifndef TINTAB_NEAR_INDEX_H
#define TINTAB_NEAR_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_difference.h"
#include "colour_record.h"
#include "lab_tree.h"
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
  // The bytes the index holds beyond the records' own keys and colours.
  std::size_t index_bytes() const;
  std::string_view key(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(keys_).substr(begin, ends_[index] - begin);
  }
  const ColourValue& colour(std::size_t index) const { return colours_[index]; }
  // Where the record at `index` was among the records the index was made of.
  std::size_t given(std::size_t index) const { return given_[index]; }

 private:
  // Everything in the tree's order.
  LabTree tree_;
  std::string keys_;
  std::vector<std::size_t> ends_;
  std::vector<ColourValue> colours_;
  std::vector<std::uint32_t> given_;
};

struct NearPair {
  std::size_t first;   // indexes into the colours given, first < second
  std::size_t second;
  double difference;   // ciede2000() of the two, below the distance
};

// Every pair of `colours` (8-bit intensities) whose CIEDE2000 difference is
// below `distance`, ordered by `second` and then `first`, each difference
// exactly ciede2000(colours[first], colours[second]) in CIELAB: exactly the
// pairs of a search of all pairs. A distance of 0 or less finds nothing.
std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance);

// The same search, one colour at a time, over the same tree as NearIndex:
// built once over the colours, neighbours(i) gives every other colour
// closer than the distance to colour i, lighter or darker, each difference
// exactly ciede2000() of the two in the order of their indexes. Its memory
// is a few dozen bytes a colour, whatever the number of pairs; neighbours()
// may be called from several threads at once.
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
  double distance_;
  LabTree tree_;
  std::vector<std::uint32_t> index_;  // each filed colour's index, in the tree's order
  std::vector<std::uint32_t> rank_;   // and its rank
  std::vector<std::uint32_t> where_;  // each colour's place in the tree
};

}  // namespace tintab

#endif  // TINTAB_NEAR_INDEX_H
