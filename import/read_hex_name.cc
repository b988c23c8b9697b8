// read_hex_name.cc - "name<TAB>#rrggbb" lines: the name is everything
// before the line's last tab, the colour everything after it. Empty lines,
// and lines that start with "#" and hold no tab, are passed over.
#include "palette_read.h"
#include "utf8_text.h"

namespace tintab {

PaletteContents read_hex_name_palette(std::string_view text) {
  PaletteContents contents;
  const std::vector<std::string_view> lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t tab = line.rfind('\t');
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (line.starts_with('#') && tab == std::string_view::npos) continue;
    PaletteEntry entry;
    entry.place = {PalettePlace::Kind::line, i + 1};
    if (tab == std::string_view::npos) {
      entry.problem = "it holds no tab between a name and a colour";
    } else {
      entry.name = line.substr(0, tab);
      const std::string_view value = line.substr(tab + 1);
      if (const char* why = parse_hex_colour(value, &entry.colour))
        entry.problem = "colour " + quoted_for_message(value) + " is " + why;
    }
    contents.entries.push_back(std::move(entry));
  }
  return contents;
}

}  // namespace tintab
