// read_csv.cc - a CSV palette: a header naming a "name" column and a
// "hex" (or "colour", "color") column, or "red", "green" and "blue" (or
// "r", "g", "b") columns, in any order and any case; other columns are
// passed over. RFC 4180 quoting (csv_text.h), CR LF or LF line ends.
#include <optional>

#include "colour_text.h"
#include "csv_text.h"
#include "palette_read.h"
#include "utf8_text.h"

namespace tintab {
namespace {

std::string header_word(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  return colour_key(field);
}

// Which columns hold what.
struct Columns {
  std::optional<std::size_t> name, hex, red, green, blue;
  std::size_t needed() const {
    std::size_t last = *name;
    for (const auto& column : {hex, red, green, blue})
      if (column) last = std::max(last, *column);
    return last + 1;
  }
};

// The header words each column is known by.
constexpr struct {
  std::string_view word;
  std::optional<std::size_t> Columns::*slot;
} kHeaderWords[] = {
    {"name", &Columns::name}, {"hex", &Columns::hex}, {"colour", &Columns::hex},  {"color", &Columns::hex},
    {"red", &Columns::red},   {"r", &Columns::red},   {"green", &Columns::green}, {"g", &Columns::green},
    {"blue", &Columns::blue}, {"b", &Columns::blue},
};

Columns find_columns(const std::vector<std::string>& header) {
  Columns columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string word = header_word(header[i]);
    for (const auto& known : kHeaderWords)
      if (known.word == word && !(columns.*known.slot))
        columns.*known.slot = i;  // the first of two such columns counts
  }
  return columns;
}

// The colour of a record, from its hex column or else its three columns.
std::string colour_of(const Columns& columns, const std::vector<std::string>& fields, ColourValue* colour) {
  if (columns.hex) {
    const std::string& text = fields[*columns.hex];
    if (const char* why = parse_hex_colour(text, colour)) return "colour " + quoted_for_message(text) + " is " + why;
    return {};
  }
  int v[3];
  const std::optional<std::size_t> rgb[3] = {columns.red, columns.green, columns.blue};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view text = fields[*rgb[i]];
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!parse_number(text, 3, 0, 255, &v[i]))
      return "intensity " + quoted_for_message(fields[*rgb[i]]) + " is not a whole number from 0 to 255";
  }
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return {};
}

}  // namespace

PaletteContents read_csv_palette(std::string_view text) {
  PaletteContents contents;
  CsvReader reader(text);
  CsvRecord record;
  if (!reader.next(&record)) {
    contents.entries.push_back({{PalettePlace::Kind::line, 0}, {}, {}, "it holds no header line"});
    return contents;
  }
  const Columns columns = find_columns(record.fields);
  if (!record.problem.empty() || !columns.name || !(columns.hex || (columns.red && columns.green && columns.blue))) {
    contents.entries.push_back({{PalettePlace::Kind::line, record.line},
                                {},
                                {},
                                record.problem.empty()
                                    ? "its header names no \"name\" column with a \"hex\" column or \"red\", "
                                      "\"green\" and \"blue\" columns"
                                    : "its header cannot be read: " + record.problem});
    return contents;
  }
  const std::size_t needed = columns.needed();
  while (reader.next(&record)) {
    PaletteEntry entry;
    entry.place = {PalettePlace::Kind::line, record.line};
    if (!record.problem.empty()) {
      entry.problem = record.problem;
    } else if (record.fields.size() < needed) {
      entry.problem = "it has " + std::to_string(record.fields.size()) +
                      (record.fields.size() == 1 ? " field" : " fields") + ", and the header's columns need " +
                      std::to_string(needed);
    } else {
      entry.name = record.fields[*columns.name];
      entry.problem = colour_of(columns, record.fields, &entry.colour);
    }
    contents.entries.push_back(std::move(entry));
  }
  return contents;
}

}  // namespace tintab
