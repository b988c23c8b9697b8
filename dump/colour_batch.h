// colour_batch.h - the colours that tintab-dump --near=- reads from standard
// input, one a line, as queries with their line numbers and the lines that
// are not colours. Pure: no I/O.
#ifndef TINTAB_COLOUR_BATCH_H
#define TINTAB_COLOUR_BATCH_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rgb8.h"

namespace tintab {

struct BatchQuery {
  std::size_t line;  // from 1
  Rgb8 colour;
};

struct BatchFault {
  std::size_t line;
  std::string what;  // what was wrong, in words
};

struct ColourBatch {
  std::vector<BatchQuery> queries;  // in input order
  std::vector<BatchFault> faults;   // in input order
};

// Splits `text` at each newline (a carriage return right before it is part
// of the line end) and reads each line as --near= reads its colour. Lines
// that hold nothing but blanks are skipped; a last line with no newline
// counts.
ColourBatch parse_colour_batch(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_COLOUR_BATCH_H
