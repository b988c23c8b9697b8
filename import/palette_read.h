// palette_read.h - what tintab-import makes of a palette file of each
// format it reads: its colours, named, each with its place in the file,
// and the entries it cannot read, each with why. Pure: no I/O; the frame
// (tintab_import.cc) writes the list lines and the messages.
#ifndef TINTAB_PALETTE_READ_H
#define TINTAB_PALETTE_READ_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"

namespace tintab {

enum class PaletteFormat { csv, json, gpl, hex_name, css, ase };

// Where in its file an entry is: a line (text formats), or a colour block
// counted from 1 (ASE); `number` 0 for the file as a whole.
struct PalettePlace {
  enum class Kind { line, entry } kind = Kind::line;
  std::size_t number = 0;
};

// One entry of a palette, in file order.
struct PaletteEntry {
  PalettePlace place;
  std::string name;      // as the file spells it, escapes undone
  ColourValue colour{};  // 8-bit intensities, when `problem` is empty
  std::string problem;   // why the entry gives no colour; empty when it does
};

struct PaletteContents {
  std::vector<PaletteEntry> entries;  // colours and problems, in file order
  std::size_t passed_over = 0;        // things the format holds that are no colours (CSS's other properties)
};

// Each format's reader. `text` is the whole file, any UTF-8 byte order mark
// at its start already taken off (but for ASE, which is binary).
PaletteContents read_csv_palette(std::string_view text);
PaletteContents read_json_palette(std::string_view text);
PaletteContents read_gpl_palette(std::string_view text);
PaletteContents read_hex_name_palette(std::string_view text);
PaletteContents read_css_palette(std::string_view text);
PaletteContents read_ase_palette(std::string_view bytes);

// The readers, by name: the table that --format, --help, the completions
// and --verbose read.
struct PaletteFormatEntry {
  std::string_view name;
  PaletteFormat format;
  PaletteContents (*read)(std::string_view text);
  std::span<const std::string_view> extensions;  // file name endings that suggest it, lower case
};
std::span<const PaletteFormatEntry> palette_formats();
const PaletteFormatEntry& palette_format(PaletteFormat format);

// How a format was chosen for a file.
enum class ChoiceBasis { content, name };
struct FormatGuess {
  PaletteFormat format;
  ChoiceBasis basis;
};

// The format of a file by its content first, then by its name's ending;
// nullopt when neither tells.
std::optional<FormatGuess> guess_palette_format(std::string_view bytes, std::string_view file_name);

// A colour as the text formats give one: "#rrggbb", "#rgb", or those
// without the "#", hex digits in either case, blanks around allowed; and
// "#rrggbbaa" or "#rgba" when the alpha is opaque ("ff", "f"). nullptr and
// `*colour` set when it is one; otherwise what is wrong.
const char* parse_hex_colour(std::string_view text, ColourValue* colour);

// `text` without a UTF-8 byte order mark at its start.
std::string_view without_byte_order_mark(std::string_view text);

// A line without its CR, if it ends in one.
std::string_view without_cr(std::string_view line);

// The lines of `text`, each without its LF (and CR), numbered from 1; a
// last line with no LF counts.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_PALETTE_READ_H
