// colour_scan.h - classifies one piece of a colour list: comment, syntax error,
// value out of range, or a colour entry. Pure: no I/O, no allocation.
#ifndef TINTAB_COLOUR_SCAN_H
#define TINTAB_COLOUR_SCAN_H

#include <string_view>

namespace tintab {

enum class LineKind {
  comment,       // first byte is '!'
  syntax_error,  // fewer than three numbers and a name
  out_of_range,  // three numbers and a name, some number outside 0..255
  entry,         // a valid colour entry
};

// What one piece gives. `name` points into the piece that was scanned.
struct ColourLine {
  LineKind kind = LineKind::syntax_error;
  std::string_view name;  // set for out_of_range and entry
  int red = 0;            // set for entry only
  int green = 0;
  int blue = 0;
};

// Scans one piece as read from the list (at most 511 bytes, a newline only
// as its last byte) with the exact meaning of
//
//   sscanf(piece, "%d %d %d %[^\n]\n", &red, &green, &blue, name) == 4
//
// in the C locale, followed by the range check 0 <= value <= 255:
//
// - the piece is a C string: it ends at its first zero byte, if any;
// - each number may have leading white space (isspace: space, \t \n \v \f \r)
//   and a sign, and ends at the first non-digit;
// - the name starts at the first non-white byte after the third number (it
//   may be glued to the last digit) and runs up to the newline; it needs at
//   least one byte; inner and trailing blanks and a CR belong to it.
//
// One deliberate difference: %d has no defined result for a number beyond
// the int range (glibc wraps it). Here every number outside 0..255, however
// many digits it has, is out of range, while leading zeros never matter.
//
// Hot path: benchmark any change (bench/scan_bench.cc).
ColourLine scan_colour_line(std::string_view piece);

}  // namespace tintab

#endif  // TINTAB_COLOUR_SCAN_H
