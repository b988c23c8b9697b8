// format_table.h - the one table of tintab-dump's formats: each one's name,
// its maker, and the options it goes with. The option parser, the usage
// line and the "bad format" message all read it.
#ifndef TINTAB_FORMAT_TABLE_H
#define TINTAB_FORMAT_TABLE_H

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "output_format.h"

namespace tintab {

struct FormatEntry {
  std::string_view name;
  std::unique_ptr<OutputFormat> (*make)(const FormatSettings& settings, std::FILE* out);
  bool paints_swatches;  // --colour chooses how its lines are painted
  bool takes_salvage;    // --salvage can write in it
  bool binary = false;   // its bytes are no text, and are not written to a terminal
};

// Every format, the default first.
std::span<const FormatEntry> output_formats();

// The default format: list.
const FormatEntry& default_format();

// The format of that name, or nullptr.
const FormatEntry* find_format(std::string_view name);

// Every format's name, "list|html|gpl|json" with "|", or as a choice in
// words, "list, html, gpl or json".
std::string format_names(std::string_view separator);
std::string format_choice();

}  // namespace tintab

#endif  // TINTAB_FORMAT_TABLE_H
