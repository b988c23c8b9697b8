// colour_text.h - colours and counts as a user types them on a command
// line (the sRGB forms, and with read_colour() the CSS Color 4 forms too),
// and a colour as the outputs write it. Pure: no I/O.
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

enum class ColourOutcome {
  colour,        // read: ColourReading::colour holds it
  not_a_colour,  // no form reads it
  out_of_range,  // a form reads it, but a value is beyond its range (a saturation of 120%)
  translucent,   // its alpha is below 1
  out_of_gamut,  // it lies outside the sRGB gamut
};

// What read_colour() made of a colour.
struct ColourReading {
  ColourOutcome outcome = ColourOutcome::not_a_colour;
  ColourValue colour{};  // with ColourOutcome::colour: intensities from 0 to 255
  std::string why;       // otherwise, why it is refused, in words: "its alpha, 0.5, is below 1: ..."
};

// A colour as --near reads it: every form parse_colour() reads, and the
// CSS Color 4 forms, each converted to 8-bit sRGB as CSS Color 4 defines
// it (colour_space.h), function names and units in any case:
//  - #rgba and #rrggbbaa;
//  - rgb() and rgba(): three numbers (0 to 255) or percentages, blank
//    separated, mixed, or `none` (0), then optionally "/ ALPHA"; or the
//    legacy comma form, all numbers or all percentages, with an optional
//    fourth ALPHA;
//  - hsl() and hsla(): a hue, then saturation and lightness as
//    percentages or numbers (0 to 100), blank separated with "/ ALPHA";
//    or the legacy comma form, both as percentages, with an optional ALPHA;
//  - hwb(): a hue, whiteness and blackness (0 to 100, percentages or
//    numbers), "/ ALPHA";
//  - lab(): L (0 to 100, or 0% to 100%), a and b (100% is 125); lch(): L,
//    chroma (0 up, 100% is 150) and a hue;
//  - oklab(): L (0 to 1, or 0% to 100%), a and b (100% is 0.4); oklch():
//    L, chroma (0 up, 100% is 0.4) and a hue.
// A hue is a number of degrees or an angle in deg, grad, rad or turn; an
// ALPHA is a number from 0 to 1 or a percentage; numbers are CSS numbers
// (a sign, a fraction, an exponent). `none` stands for 0 in the blank
// separated forms.
//
// Where a browser clamps a value that is beyond its range, this refuses it
// (out_of_range), and the conversion's result is rounded to 8 bits only when
// each channel lies in the gamut to within that rounding (from -0.5 up to
// but not including 255.5 of 255); otherwise the colour is out_of_gamut,
// never clipped. A colour with an alpha below 1 is translucent and refused:
// it looks different over each background, and the records are opaque
// colours. An alpha of exactly 1 (100%, ff) is accepted.
ColourReading read_colour(std::string_view text);

// What a message about a colour that read_colour() finds to be no colour asks for.
inline constexpr char kCssColourFormsText[] =
    "give #rrggbb, rrggbb, #rgb, R,G,B or R G B (each from 0 to 255), or a CSS colour: #rgba, #rrggbbaa, rgb(), "
    "hsl(), hwb(), lab(), lch(), oklab() or oklch()";

// A whole number of 1 to `digits` decimal digits, from `least` to `most`;
// no sign, no blanks. The digit limit keeps it from overflowing.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value);

// "#rrggbb", lower case.
std::string hex_colour(const ColourValue& intensities);

}  // namespace tintab

#endif  // TINTAB_COLOUR_TEXT_H
