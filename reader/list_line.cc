// list_line.cc - colour list lines for records; see list_line.h.
#include "list_line.h"

#include <charconv>
#include <cstdio>

#include "colour_list_reader.h"
#include "colour_scan.h"

namespace tintab {

// Returns nullptr when the record can be written as a list line, otherwise the first reason found.
// The intensities are written only on success, so a caller's value stays as it was after a
// refusal.
const char* foreign_record_reason(std::string_view key, std::string_view value, ColourValue* intensities) {
  ColourValue fields;
  if (!decode_colour_value(value.data(), value.size(), &fields)) return "its value is not 6 bytes";
  // A stored field is an intensity times 257, so 65535 gives 255; a negative result marks a field
  // that is no such multiple.
  const int r = intensity_of_field(fields.red), g = intensity_of_field(fields.green),
            b = intensity_of_field(fields.blue);
  if (r < 0 || g < 0 || b < 0) return "its value fields are not multiples of 257";
  if (key.empty()) return "its key is empty";
  if (key.find('\0') != std::string_view::npos) return "its key holds a zero byte";
  if (key.find('\n') != std::string_view::npos) return "its key holds a newline";
  if (colour_key(key) != key) return "its key holds upper-case letters";
  const ColourValue shown{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                          static_cast<std::uint16_t>(b)};
  // Whatever else could go wrong, scanning the record's line the way tintab
  // does tells exactly.
  const std::string line = colour_list_line(key, shown);
  // The earlier tests have already named the other causes, so a line that does not scan back to
  // the same key is put down to leading white space. Moving this ahead of them would give the
  // wrong reason.
  const ColourLine back = scan_colour_line(line);
  if (back.kind != LineKind::entry || back.name != key) return "its key starts with white space";
  *intensities = shown;
  return nullptr;
}

namespace {

std::size_t decimal_digits(std::uint16_t v) { return v >= 10000 ? 5 : v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1; }

// A 16-bit value has at most five digits, so eight characters suffice and the result needs no
// error check. to_chars writes no terminator; its end pointer bounds the append.
void append_intensity(std::string* out, std::uint16_t v) {
  char digits[8];
  out->append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

}  // namespace

const char* list_line_limit_reason(std::string_view key, const ColourValue& intensities) {
  // Counts the length without building the line: 255 0 17 has 3 + 1 + 2 digits, so with three
  // spaces, a 20-byte key and the newline it is 30 bytes. A line of exactly kPieceLimit passes.
  const std::size_t digits =
      decimal_digits(intensities.red) + decimal_digits(intensities.green) + decimal_digits(intensities.blue);
  // "R G B key\n"
  if (digits + 3 + key.size() + 1 > kPieceLimit) return "its line would be longer than tintab reads at once";
  return nullptr;
}

const char* unshowable_reason(std::string_view key, std::string_view value, ColourValue* intensities) {
  // Held locally until both tests pass, so that a line that is too long also leaves the caller's
  // intensities alone.
  ColourValue shown;
  if (const char* why = foreign_record_reason(key, value, &shown)) return why;
  if (const char* why = list_line_limit_reason(key, shown)) return why;
  *intensities = shown;
  return nullptr;
}

// Unlike a record's key, a name may hold upper-case letters, but a carriage return is refused as
// well as a newline.
const char* list_name_reason(std::string_view name, const ColourValue& intensities) {
  if (name.empty()) return "it is empty";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line end";
  if (name.find('\0') != std::string_view::npos) return "it holds a zero byte";
  if (const char* why = list_line_limit_reason(name, intensities)) return why;
  const std::string line = colour_list_line(name, intensities);
  const ColourLine back = scan_colour_line(line);
  if (back.kind != LineKind::entry || back.name != name) return "it starts with white space";
  return nullptr;
}

std::string colour_list_line(std::string_view key, const ColourValue& intensities) {
  std::string line;
  append_colour_list_line(&line, key, intensities);
  return line;
}

// Appends without clearing, so lines can be gathered in one string. The key must not view that
// string's own characters, which the first appends may move.
void append_colour_list_line(std::string* out, std::string_view key, const ColourValue& intensities) {
  append_intensities_text(out, intensities);
  *out += ' ';
  out->append(key);
  *out += '\n';
}

std::string intensities_text(const ColourValue& c) {
  std::string text;
  append_intensities_text(&text, c);
  return text;
}

void append_intensities_text(std::string* out, const ColourValue& c) {
  append_intensity(out, c.red);
  *out += ' ';
  append_intensity(out, c.green);
  *out += ' ';
  append_intensity(out, c.blue);
}

std::string difference_text(double difference) {
  std::string text;
  append_difference_text(&text, difference);
  return text;
}

void append_difference_text(std::string* out, double difference) {
  // The shortest correct rounding to two decimals, as "%.2f" gives it, with
  // no call through printf's machinery.
  char text[32];
  // Two decimals are always written, so 2 gives 2.00.
  const auto result = std::to_chars(text, text + sizeof text, difference, std::chars_format::fixed, 2);
  if (result.ec == std::errc()) {
    out->append(text, result.ptr);
  } else {
    std::snprintf(text, sizeof text, "%.2f", difference);
    out->append(text);
  }
}

}  // namespace tintab
