// read_gpl.cc - a GIMP palette (.gpl), as GIMP, Inkscape and Krita write
// one: the line "GIMP Palette", header lines ("Name:", "Columns:"), "#"
// comments and empty lines, then "R G B name" a colour, the intensities
// parted by blanks and the name after them up to the line's end. A colour
// with no name is reported and left out: a colour list names every colour,
// and a name made up for it would be one nobody chose.
#include "colour_text.h"
#include "palette_read.h"

namespace tintab {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The three intensities at the start of `line`, and where the name starts.
const char* parse_entry(std::string_view line, ColourValue* colour, std::size_t* name_at) {
  std::size_t at = 0;
  int v[3];
  for (int i = 0; i < 3; ++i) {
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (start == at) return "it is not three intensities and a name";
    if (!parse_number(line.substr(start, at - start), 3, 0, 255, &v[i])) return "an intensity is not from 0 to 255";
    if (at < line.size() && !is_blank(line[at])) return "it is not three intensities and a name";
  }
  while (at < line.size() && is_blank(line[at])) ++at;
  *name_at = at;
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return nullptr;
}

}  // namespace

PaletteContents read_gpl_palette(std::string_view text) {
  PaletteContents contents;
  const std::vector<std::string_view> lines = text_lines(text);
  if (lines.empty() || lines[0].find_first_not_of(" \t") == std::string_view::npos ||
      lines[0].substr(lines[0].find_first_not_of(" \t")) != "GIMP Palette") {
    contents.entries.push_back({{PalettePlace::Kind::line, 1}, {}, {}, "it does not start with \"GIMP Palette\""});
    return contents;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (line.starts_with("Name:") || line.starts_with("Columns:")) continue;
    PaletteEntry entry;
    entry.place = {PalettePlace::Kind::line, i + 1};
    std::size_t name_at = 0;
    if (const char* why = parse_entry(line, &entry.colour, &name_at)) {
      entry.problem = why;
    } else if (name_at == line.size()) {
      entry.problem = "the colour " + hex_colour(entry.colour) + " has no name";
    } else {
      entry.name = line.substr(name_at);
    }
    contents.entries.push_back(std::move(entry));
  }
  return contents;
}

}  // namespace tintab
