// colour_text.cc - colours and numbers as a user types them; see colour_text.h.
#include "colour_text.h"

namespace tintab {

// Reads numbers and colours strictly: the whole text must fit a form, or the result is false. A
// comma makes parse_colour() take the decimal form, whose parts go through parse_number(); any
// other text must be six hex digits after an optional #.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value) {
  if (text.empty() || text.size() > digits) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  // The value is already stored when the range fails: 300 as an intensity writes 300 and returns
  // false.
  return v >= least && v <= most;
}

namespace {

bool parse_intensity(std::string_view text, int* value) { return parse_number(text, 3, 0, 255, value); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_colour(std::string_view text, ColourValue* colour) {
  // Parts gather here, so a refused text leaves *colour as it was.
  int v[3];
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    const std::size_t second = text.find(',', comma + 1);
    if (second == std::string_view::npos) return false;
    // A third comma stays in the last part, so 1,2,3,4 fails on "3,4".
    if (!parse_intensity(text.substr(0, comma), &v[0]) ||
        !parse_intensity(text.substr(comma + 1, second - comma - 1), &v[1]) ||
        !parse_intensity(text.substr(second + 1), &v[2]))
      return false;
  } else {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    for (int i = 0; i < 3; ++i) {
      const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      // For example, 4a gives 4 * 16 + 10 = 74.
      v[i] = hi * 16 + lo;
    }
  }
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return true;
}

}  // namespace tintab
