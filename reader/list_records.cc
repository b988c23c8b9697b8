// list_records.cc - a list's records as a run stores them; see list_records.h.
#include "list_records.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "colour_list_reader.h"

namespace tintab {

// Reduces a list to one record per key. add() appends a new key to records_ and notes its position
// in index_, so a later line with that key overwrites the record in place. read_list_records()
// numbers every piece, skipped ones included, and sorts the records out only after a read without
// error.
const ListRecord* ListRecordSet::add(std::int64_t line_number, const ColourLine& line) {
  if (line.kind != LineKind::entry) return nullptr;
  const ColourValue intensities = intensities_of(line);
  std::string key = colour_key(line.name);
  const auto [it, fresh] = index_.try_emplace(key, records_.size());
  if (fresh) {
    records_.push_back({std::move(key), std::string(line.name), intensities, line_number});
    return nullptr;
  }
  ListRecord& held = records_[it->second];
  // Copied before the overwrite, because the returned pointer must show the old name, intensities
  // and line.
  replaced_ = held;
  held.name.assign(line.name);
  held.intensities = intensities;
  held.line = line_number;
  return &replaced_;
}

std::vector<ListRecord> ListRecordSet::take_sorted() {
  std::vector<ListRecord> out = std::move(records_);
  records_.clear();
  // The positions held here refer to the vector just moved away, so they must go with it.
  index_.clear();
  // char_traits<char> compares as unsigned bytes: key byte order.
  std::sort(out.begin(), out.end(), [](const ListRecord& x, const ListRecord& y) { return x.key < y.key; });
  return out;
}

ListRead read_list_records(const char* path) {
  ListRead result;
  ColourListReader list;
  if (!list.open(path)) {
    result.error = errno;
    return result;
  }
  result.opened = true;
  ListRecordSet set;
  std::int64_t line_number = 0;
  std::string_view piece;
  while (list.next(&piece)) set.add(++line_number, scan_colour_line(piece));
  result.error = list.error();
  if (result.error == 0) result.records = set.take_sorted();
  return result;
}

}  // namespace tintab
