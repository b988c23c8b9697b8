// colour_text.cc - colours and numbers as a user types them, and hex
// colours; see colour_text.h.
#include "colour_text.h"

#include <cstdio>

namespace tintab {

// Stops at the first byte that is not a digit. `*value` is set before the range check, so it can
// change on a false return: "300" with a `most` of 255 stores 300 and is refused.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value) {
  if (text.empty() || text.size() > digits) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return v >= least && v <= most;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (fold_colour_byte(text[i]) != prefix[i]) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hex digits, or three that each stand for two of the same.
bool parse_hex(std::string_view digits, int v[3]) {
  if (digits.size() != 6 && digits.size() != 3) return false;
  const std::size_t width = digits.size() / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    // With three digits `width` is 1, so both indexes name the same digit: "f80" gives 0xff, 0x88
    // and 0x00, or 255, 136, 0.
    const int hi = hex_digit(digits[width * i]), lo = hex_digit(digits[width * i + width - 1]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  return true;
}

// Three intensities of 1 to 3 decimal digits, 0 to 255, parted by blanks, by
// a comma, or by a comma with blanks around it.
bool parse_decimals(std::string_view text, int v[3]) {
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      const std::size_t start = at;
      while (at < text.size() && is_blank(text[at])) ++at;
      if (at < text.size() && text[at] == ',') ++at;
      while (at < text.size() && is_blank(text[at])) ++at;
      // At least one blank or comma has to part two values. Only one comma is skipped, so "1,,2,3"
      // leaves an empty run of digits, which parse_number() refuses.
      if (at == start) return false;
    }
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (!parse_number(text.substr(start, at - start), 3, 0, 255, &v[i])) return false;
  }
  return at == text.size();
}

}  // namespace

bool parse_colour(std::string_view text, ColourValue* colour) {
  text = trim_blanks(text);
  int v[3];
  bool ok;
  if (!text.empty() && text.front() == '#') {
    ok = parse_hex(text.substr(1), v);
  } else if (starts_with_ignoring_case(text, "rgb(") && text.back() == ')') {
    // The prefix and the ")" make at least five bytes, so the length cannot wrap: "rgb(1,2,3)" has
    // 10 and leaves the 5 of "1,2,3".
    ok = parse_decimals(trim_blanks(text.substr(4, text.size() - 5)), v);
  } else if (text.size() == 6 && parse_hex(text, v)) {
    // Six hex digits win over decimals, so "102030" is 16, 32, 48. Text such as "1 2 34", also six
    // bytes long, fails as hex and goes on to parse_decimals().
    ok = true;
  } else {
    ok = parse_decimals(text, v);
  }
  if (!ok) return false;
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return true;
}

std::string hex_colour(const ColourValue& c) {
  char text[8];
  // The masks hold each part to two digits, so seven characters and the terminator fill `text`
  // exactly.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red & 0xff, c.green & 0xff, c.blue & 0xff);
  return text;
}

}  // namespace tintab
