// colour_scan.cc - the colour list line scanner; see colour_scan.h for the contract.
#include "colour_scan.h"

#include <cstring>

namespace tintab {
namespace {

// isspace() in the C locale. Bytes from 0x80 up are never white space there.
constexpr bool is_c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Scans one "%d": white space, an optional sign, then at least one digit.
// On success advances `p`, sets `*value` to the number when it lies in
// 0..255 and to -1 otherwise, and returns true.
bool scan_number(const char*& p, const char* end, int* value) {
  while (p < end && is_c_space(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !is_digit(static_cast<unsigned char>(*p))) return false;
  // Leading zeros carry no weight; past three significant digits the number
  // is at least 1000 whatever follows, so it is out of range. Counting digits
  // instead of accumulating keeps any length of number exact, with no overflow.
  while (p < end && *p == '0') ++p;
  int magnitude = 0;
  int significant = 0;
  while (p < end && is_digit(static_cast<unsigned char>(*p))) {
    if (significant < 4) magnitude = magnitude * 10 + (*p - '0');
    ++significant;
    ++p;
  }
  if (significant > 3 || magnitude > 255 || (negative && magnitude != 0)) {
    *value = -1;
  } else {
    *value = magnitude;
  }
  return true;
}

}  // namespace

ColourLine scan_colour_line(std::string_view piece) {
  ColourLine line;
  if (!piece.empty() && piece.front() == '!') {
    line.kind = LineKind::comment;
    return line;
  }
  // The C library sees the piece as a string, which ends at a zero byte.
  const char* p = piece.data();
  const char* end = p + piece.size();
  if (const void* nul = std::memchr(p, '\0', piece.size())) end = static_cast<const char*>(nul);

  int values[3];
  for (int& v : values) {
    if (!scan_number(p, end, &v)) return line;  // syntax_error
  }
  while (p < end && is_c_space(static_cast<unsigned char>(*p))) ++p;
  if (p == end) return line;  // no name
  const char* name_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (name_end == nullptr) name_end = end;
  line.name = std::string_view(p, static_cast<std::size_t>(name_end - p));

  if (values[0] < 0 || values[1] < 0 || values[2] < 0) {
    line.kind = LineKind::out_of_range;
    return line;
  }
  line.kind = LineKind::entry;
  line.red = values[0];
  line.green = values[1];
  line.blue = values[2];
  return line;
}

}  // namespace tintab
