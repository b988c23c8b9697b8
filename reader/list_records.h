// list_records.h - the records a colour list gives, as tintab would store them
// into an empty database: names folded to keys, bad lines skipped, the last
// line of a key winning. For the tools that say what a run would do.
#ifndef TINTAB_LIST_RECORDS_H
#define TINTAB_LIST_RECORDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "colour_record.h"
#include "colour_scan.h"

namespace tintab {

// The intensities of an entry line.
inline ColourValue intensities_of(const ColourLine& entry) {
  return {static_cast<std::uint16_t>(entry.red), static_cast<std::uint16_t>(entry.green),
          static_cast<std::uint16_t>(entry.blue)};
}

// One record that a list stores, and the line that stored it.
struct ListRecord {
  std::string key;          // the name folded as the builder folds it
  std::string name;         // the name as the line spells it
  ColourValue intensities;  // the 8-bit values, 0 to 255
  std::int64_t line = 0;    // the line (piece) number, from 1
};

// The records of one list, gathered line by line. The builder stores each
// entry as it reads it, with replacement; this keeps what that leaves. The
// builder itself does not go through it: it stores straight from each
// scanned piece (keeping a set would cost it time and memory for nothing),
// with the same scanner, reader and folding (fold_colour_name).
class ListRecordSet {
 public:
  // Takes one scanned piece and its number. For an entry, returns the record
  // it replaces (valid until the next call), or nullptr for a new key; for
  // any other kind of line, nullptr and nothing changes.
  const ListRecord* add(std::int64_t line_number, const ColourLine& line);

  std::size_t size() const { return records_.size(); }
  // The records, in the order their keys first came.
  const std::vector<ListRecord>& records() const { return records_; }
  // The records, in key byte order; leaves the set empty.
  std::vector<ListRecord> take_sorted();

 private:
  std::vector<ListRecord> records_;
  std::unordered_map<std::string, std::size_t> index_;
  ListRecord replaced_;
};

// The records of the list at `path`, in key byte order. `error` is 0 when the
// whole list was read, otherwise the errno of the failed open or read; then
// `records` holds nothing, since part of a list is not what a run stores.
struct ListRead {
  std::vector<ListRecord> records;
  int error = 0;
  bool opened = false;  // false: the open failed
};
ListRead read_list_records(const char* path);

}  // namespace tintab

#endif  // TINTAB_LIST_RECORDS_H
