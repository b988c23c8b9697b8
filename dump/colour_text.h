// colour_text.h - colours and counts as a user types them on tintab-dump's
// command line. Pure: no I/O.
#ifndef TINTAB_COLOUR_TEXT_H
#define TINTAB_COLOUR_TEXT_H

#include <cstddef>
#include <string_view>

#include "colour_record.h"

namespace tintab {

// `#rrggbb`, `rrggbb` (hex, any case) or `R,G,B` (decimal, 0 to 255 each).
bool parse_colour(std::string_view text, ColourValue* colour);

// A whole number of 1 to `digits` decimal digits, from `least` to `most`;
// no sign, no blanks. The digit limit keeps it from overflowing.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value);

}  // namespace tintab

#endif  // TINTAB_COLOUR_TEXT_H
