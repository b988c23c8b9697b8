// colour_fields.h - what the naming API tells of a colour, each field a pure
// function of its 8-bit sRGB intensities, and the JSON object that carries
// them for one named colour. The formulas are written out in
// tintab-serve(1). No I/O.
#ifndef TINTAB_COLOUR_FIELDS_H
#define TINTAB_COLOUR_FIELDS_H

#include <string>
#include <string_view>

#include "rgb8.h"

namespace tintab {

// Hue in degrees (0 up to 360; 0 for a grey), saturation and lightness in
// percent, of the HSL model.
struct Hsl {
  double h;
  double s;
  double l;
};
Hsl hsl_of(const Rgb8& colour);

// WCAG 2's relative luminance: the sRGB curve decoded (c/255 <= 0.03928 ?
// c/255/12.92 : ((c/255 + 0.055)/1.055)^2.4), then 0.2126 R + 0.7152 G +
// 0.0722 B. 0 for black, 1 for white.
double wcag_luminance(const Rgb8& colour);

// ITU-R BT.601 luma on the intensities' own scale, 0.299 R + 0.587 G +
// 0.114 B: 0 for black, 255 for white.
double luma(const Rgb8& colour);

// "black" or "white": whichever has the higher WCAG 2 contrast ratio
// against the colour, black on a tie (as the colour chart chooses).
std::string_view best_contrast(const Rgb8& colour);

// A number as the API writes one: rounded to 5 decimals, in the shortest
// text that reads back as the rounded value, never "-0".
std::string api_number(double value);

// "#rrggbb", lower case; and the six digits alone.
std::string hex_text(const Rgb8& colour);
std::string hex_digits(const Rgb8& colour);

// The JSON object for one requested colour: the record it was named by
// (`name` as the database holds it, which must be valid UTF-8), that
// record's colour and its fields, the links to its swatches, the colour
// asked for and the CIEDE2000 difference between the two.
std::string named_colour_json(std::string_view name, const Rgb8& named, const Rgb8& requested, double distance);

}  // namespace tintab

#endif  // TINTAB_COLOUR_FIELDS_H
