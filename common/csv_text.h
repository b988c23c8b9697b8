// csv_text.h - comma-separated values as RFC 4180 lays them out: a field
// written with the quoting it needs, and a file read back into records.
// tintab-dump's csv format writes with it and tintab-import reads with it.
// Pure: no I/O.
#ifndef TINTAB_CSV_TEXT_H
#define TINTAB_CSV_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tintab {

// `text` as one field: between double quotes, each quote doubled, when it
// holds a comma, a quote, a CR or an LF, or starts or ends with a blank (a
// reader may trim those); as it is otherwise.
std::string csv_field(std::string_view text);

// One record of a file.
struct CsvRecord {
  std::size_t line = 0;             // the line it starts on, from 1
  std::vector<std::string> fields;  // each field's bytes, quotes taken off
  std::string problem;              // why the record cannot be read; empty when it can
};

// Reads records one by one. A record ends at CR LF or LF outside quotes
// (or at the end of the text); a quoted field may hold commas, doubled
// quotes and line ends. A quote inside an unquoted field, or bytes between
// a closing quote and the next comma, spoil the record: it comes with its
// `problem`, and reading goes on at the next line. A quoted field that is
// never closed spoils the record too, and ends the text.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // The next record; false at the end of the text. A line that is empty
  // (or holds only a CR) is no record and is passed over.
  bool next(CsvRecord* record);

 private:
  void skip_to_next_line();

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

}  // namespace tintab

#endif  // TINTAB_CSV_TEXT_H
