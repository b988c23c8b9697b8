// terminal_swatch.h - the swatch that starts a list line on a terminal: when
// to paint one, and how, in the standard 256 colours or in 24-bit colour.
#ifndef TINTAB_TERMINAL_SWATCH_H
#define TINTAB_TERMINAL_SWATCH_H

#include <string>

#include "colour_record.h"

namespace tintab {

// When to paint swatches: what --colour asks for.
enum class PaintWhen { automatic, always, never };

// How swatches are painted: not at all, with the nearest of the standard
// 256 terminal colours, or in 24-bit colour.
enum class SwatchDepth { none, palette256, truecolour };

// The terminal conventions: in auto mode, paint only on a terminal, with
// NO_COLOR unset or empty and TERM not "dumb"; always and never override
// that. Paint in 24-bit colour where COLORTERM is "truecolor" or "24bit".
// Each text is nullptr when the variable is unset.
SwatchDepth swatch_depth(PaintWhen when, bool stdout_is_tty, const char* no_color, const char* term,
                         const char* colorterm);

// The index (16 to 255) of the standard 256-colour palette's colour nearest
// to r, g, b: one of the 6x6x6 cube or of the 24 greys. Indexes 0 to 15 are
// left out, since each terminal sets those colours its own way.
int nearest_palette_colour(int r, int g, int b);

// The swatch that starts a painted line: two blanks in the colour, then a blank.
std::string swatch(SwatchDepth depth, const ColourValue& intensities);

}  // namespace tintab

#endif  // TINTAB_TERMINAL_SWATCH_H
