// record_diff.h - the differences between two sets of colour records: added,
// removed, renamed, recoloured and respelled keys, or what a run of tintab
// over the old ones would change. Pure: no I/O.
#ifndef TINTAB_RECORD_DIFF_H
#define TINTAB_RECORD_DIFF_H

#include <cstddef>
#include <string_view>
#include <vector>

#include "colour_record.h"
#include "record_set.h"

namespace tintab {

enum class DifferenceKind { added, removed, renamed, recoloured, respelled };

// A difference's names are views into the record sets it was found in,
// valid while they are.
struct Difference {
  DifferenceKind kind = DifferenceKind::added;
  std::string_view key;          // the new key; for removed, the old one
  ColourValue colour{};          // the new colour; for removed, the old one
  std::string_view old_key;      // renamed: the key it had
  ColourValue old_colour{};      // recoloured: the colour it had
  double difference = 0;         // recoloured: CIEDE2000 from the old colour to the new
  std::string_view spelling;     // respelled: the name as the new list spells it
  std::string_view old_spelling; // respelled: as the old list spelt it
};

struct DiffCounts {
  std::size_t added = 0, removed = 0, renamed = 0, recoloured = 0, respelled = 0, unchanged = 0;
};

struct DiffResult {
  std::vector<Difference> differences;  // in key byte order
  DiffCounts counts;
};

// How to compare.
struct DiffMode {
  // The changes that storing the new records over the old ones makes, with
  // replacement: a store never removes a record, so there are only added
  // and recoloured ones, and unchanged counts the old records that the
  // stores leave as they were.
  bool update = false;
  // Both sets come from lists, whose spellings count: a key that keeps its
  // colour under another spelling ("Moss Green" to "moss green") is
  // respelled rather than unchanged. A key whose colour changed is
  // recoloured, whatever its spelling.
  bool spellings = false;
};

// The differences from `old_records` to `new_records`. A removed and an
// added key with the same colour make one renamed difference when no other
// removed or added key has that colour. Linear in the records, plus the
// sorting of the differences alone.
DiffResult diff_records(const RecordSet& old_records, const RecordSet& new_records, DiffMode mode = {});

}  // namespace tintab

#endif  // TINTAB_RECORD_DIFF_H
