// colour_text.h - colours and counts as a user types them on a command
// line, and a colour as the outputs write it. Pure: no I/O.
#ifndef TINTAB_COLOUR_TEXT_H
#define TINTAB_COLOUR_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "colour_record.h"

namespace tintab {

// A colour as people write it, with blanks (spaces, tabs) around it allowed:
// `#rrggbb`, `rrggbb`, `#rgb` (hex, any case), `R,G,B` or `R G B` (decimal,
// 0 to 255 each, parted by commas, blanks or both), `rgb(R G B)` or
// `rgb(R, G, B)`. The chart page's colour.js reads colours by the same rules.
bool parse_colour(std::string_view text, ColourValue* colour);

// What a message about a colour that parse_colour() refuses asks for.
inline constexpr char kColourFormsText[] = "give #rrggbb, rrggbb, #rgb, R,G,B, R G B or rgb(R, G, B), each from 0 to 255";

// A whole number of 1 to `digits` decimal digits, from `least` to `most`;
// no sign, no blanks. The digit limit keeps it from overflowing.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value);

// "#rrggbb", lower case.
std::string hex_colour(const ColourValue& intensities);

}  // namespace tintab

#endif  // TINTAB_COLOUR_TEXT_H
