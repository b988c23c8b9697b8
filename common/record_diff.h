// record_diff.h - the differences between two sets of colour records: added,
// removed, renamed and recoloured keys, or what a run of tintab over the old
// ones would change. Pure: no I/O.
#ifndef TINTAB_RECORD_DIFF_H
#define TINTAB_RECORD_DIFF_H

#include <cstddef>
#include <string>
#include <vector>

#include "colour_record.h"

namespace tintab {

// One record: its key and 8-bit intensities.
struct DiffRecord {
  std::string key;
  ColourValue colour;
};

enum class DifferenceKind { added, removed, renamed, recoloured };

struct Difference {
  DifferenceKind kind = DifferenceKind::added;
  std::string key;          // the new key; for removed, the old one
  ColourValue colour{};     // the new colour; for removed, the old one
  std::string old_key;      // renamed: the key it had
  ColourValue old_colour{};  // recoloured: the colour it had
  double difference = 0;    // recoloured: CIEDE2000 from the old colour to the new
};

struct DiffCounts {
  std::size_t added = 0, removed = 0, renamed = 0, recoloured = 0, unchanged = 0;
};

struct DiffResult {
  std::vector<Difference> differences;  // in key byte order
  DiffCounts counts;
};

// The differences from `old_records` to `new_records`, each sorted by key
// bytes with no key twice. A removed and an added key with the same colour
// make one renamed difference when no other removed or added key has that
// colour. With `update`, the changes that storing `new_records` over
// `old_records` makes, with replacement: a store never removes a record, so
// there are only added and recoloured ones, and unchanged counts the old
// records that the stores leave as they were.
DiffResult diff_records(const std::vector<DiffRecord>& old_records, const std::vector<DiffRecord>& new_records,
                        bool update);

}  // namespace tintab

#endif  // TINTAB_RECORD_DIFF_H
