// skipped_line.h - the builder's words for a list line that it skips, for
// every command that reads a list as the builder does and says what it
// skips (tintab, tintab-sync).
#ifndef TINTAB_SKIPPED_LINE_H
#define TINTAB_SKIPPED_LINE_H

#include <cstdint>

#include "colour_scan.h"

namespace tintab {

// Writes to stderr, and flushes, what the builder says of the piece
// numbered `line_number` when it skips it: "syntax error on line N" or
// "value for NAME out of range", with no program name. Nothing for an entry
// or a comment.
void report_skipped_line(std::int64_t line_number, const ColourLine& line);

}  // namespace tintab

#endif  // TINTAB_SKIPPED_LINE_H
