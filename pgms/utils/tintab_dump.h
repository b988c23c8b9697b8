// tintab_dump.h - shows what a colour database holds, as lines that tintab
// reads back, and names a colour by its nearest records (tintab_dump.cc).
#ifndef TINTAB_TINTAB_DUMP_H
#define TINTAB_TINTAB_DUMP_H

#include <string>
#include <string_view>

#include "colour_record.h"
#include "record_line.h"

namespace tintab {

// `text` with control bytes, quotes and backslashes escaped for a message.
std::string escape_for_message(std::string_view text);

enum class ColourMode { automatic, always, never };

// How swatches are painted: not at all, with the nearest of the standard
// 256 terminal colours, or in 24-bit colour.
enum class SwatchDepth { none, palette256, truecolour };

// The terminal conventions: in auto mode, paint only on a terminal, with
// NO_COLOR unset or empty and TERM not "dumb"; always and never override
// that. Paint in 24-bit colour where COLORTERM is "truecolor" or "24bit".
// Each text is nullptr when the variable is unset.
SwatchDepth swatch_depth(ColourMode mode, bool stdout_is_tty, const char* no_color, const char* term,
                         const char* colorterm);

// The index (16 to 255) of the standard 256-colour palette's colour nearest
// to r, g, b: one of the 6x6x6 cube or of the 24 greys. Indexes 0 to 15 are
// left out, since each terminal sets those colours its own way.
int nearest_palette_colour(int r, int g, int b);

// The swatch that starts a painted line: two blanks in the colour, then a blank.
std::string swatch(SwatchDepth depth, const ColourValue& intensities);

// The whole run of tintab-dump; returns the exit status.
int run_tintab_dump(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_DUMP_H
