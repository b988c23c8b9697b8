// colour_fields.h - what the naming API tells of a colour, each field a pure
// function of its 8-bit sRGB intensities computed as the common naming API
// computes it (its colour library's formulas, to its rounding), and the
// JSON objects that carry them. The formulas are written out in
// tintab-serve(1). No I/O.
#ifndef TINTAB_COLOUR_FIELDS_H
#define TINTAB_COLOUR_FIELDS_H

#include <string>
#include <string_view>

#include "colour_difference.h"
#include "rgb8.h"

namespace tintab {

// Hue in degrees (0 up to 360; 0 for a grey), saturation and lightness in
// percent, of the HSL model, unrounded.
struct Hsl {
  double h;
  double s;
  double l;
};
Hsl hsl_of(const Rgb8& colour);

// The sRGB curve decoded as the API's colour library decodes it:
// v = c/255; v <= 0.04045 ? v/12.92 : ((v + 0.055)/1.055)^2.4.
double linear_of(std::uint8_t c);

// CIELAB relative to D50 (the API's "lab"): the decoded intensities by the
// sRGB-to-XYZ-D50 matrix (Bradford-adapted), over the D50 white (x 0.3457,
// y 0.3585), then the CIELAB curve; a grey has a = b = 0.
Lab lab_d50(const Rgb8& colour);
// CIELAB relative to D65 by the same library's matrix (over the white
// x 0.3127, y 0.329): what the API's CIEDE2000 distance compares.
Lab lab_d65(const Rgb8& colour);

// WCAG 2's relative luminance: 0.2126 R + 0.7152 G + 0.0722 B of the
// decoded intensities. 0 for black, 1 for white.
double wcag_luminance(const Rgb8& colour);

// The API's "luminance", HSP's perceived brightness on the intensities'
// own scale: sqrt((0.299 R)^2 + (0.587 G)^2 + (0.114 B)^2).
double hsp_luminance(const Rgb8& colour);

// "black" when the colour's WCAG 2 contrast ratio with black is higher
// than with white, "white" otherwise (on a tie too, as the API chooses).
std::string_view best_contrast(const Rgb8& colour);

// A number as the API writes one: the decimal text of the value rounded
// to 5 decimals as JavaScript's toFixed(5) rounds (to the nearest, a tie
// away from zero), in the shortest text that reads back as it, never "-0".
std::string api_number(double value);
// The same, appended to `out`.
void append_api_number(std::string& out, double value);
// The same by way of the value's exact decimal digits, for any value:
// what api_number() gives, the long way (api_number() takes it only near
// a tie and for values past the fields' range).
std::string api_number_exact(double value);

// "#rrggbb", lower case; and the six digits alone.
std::string hex_text(const Rgb8& colour);
std::string hex_digits(const Rgb8& colour);

// `text` escaped for a link's query value as the API escapes a name
// (JavaScript's encodeURI), except that "#", "&", "+", "=" and "?", which
// would end or change the value, are escaped too.
std::string link_escape(std::string_view text);

// The JSON object of a served colour: its name (valid UTF-8), hex, rgb,
// hsl, lab, luminance, luminanceWCAG, bestContrast and the links to its
// swatches.
std::string colour_json(std::string_view name, const Rgb8& colour);
void append_colour_json(std::string& out, std::string_view name, const Rgb8& colour);

// The JSON object for one requested colour: the record it was named by,
// that record's colour and its fields, the links to swatches of the
// colour asked for (its hex as `requested_text` gave it), the colour asked
// for and the CIEDE2000 difference between the two.
std::string named_colour_json(std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text);
void append_named_colour_json(std::string& out, std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text);
// The same in two parts: the head, which depends on the named colour alone
// (its fields, up to the digits of the first swatch link), and the rest.
void append_named_colour_head(std::string& out, std::string_view name, const Rgb8& named);
void append_named_colour_rest(std::string& out, std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text);

}  // namespace tintab

#endif  // TINTAB_COLOUR_FIELDS_H
