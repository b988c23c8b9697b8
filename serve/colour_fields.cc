// colour_fields.cc - the naming API's fields of a colour; see colour_fields.h.
#include "colour_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "colour_difference.h"
#include "colour_text.h"
#include "json_text.h"
#include "url_query.h"

namespace tintab {
namespace {

// Turns one 8-bit intensity into linear light. The threshold falls between 10 (10/255 is about
// 0.0392, on the straight part) and 11 (about 0.0431, on the power curve).
double decoded(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

Hsl hsl_of(const Rgb8& colour) {
  const double r = colour.red / 255.0, g = colour.green / 255.0, b = colour.blue / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  const double l = (high + low) / 2;
  const double d = high - low;
  // A grey has no hue, and both divisions below would fail on it. Once d is above 0, l lies
  // strictly between 0 and 1, so the divisor for s is positive.
  if (d == 0) return {0, 0, l * 100};
  const double s = d / (1 - std::fabs(2 * l - 1));
  double h;
  // Exact comparison works because high is a copy of one of the three. On a tie the earlier branch
  // wins with the same hue: yellow gives 1 from either formula, so 60 degrees.
  if (high == r) {
    h = std::fmod((g - b) / d, 6.0);
  } else if (high == g) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  h *= 60;
  // Colours between magenta and red come out negative: 255, 0, 128 gives about -30.1 and becomes
  // 329.9.
  if (h < 0) h += 360;
  return {h, s * 100, l * 100};
}

double wcag_luminance(const Rgb8& colour) {
  return 0.2126 * decoded(colour.red) + 0.7152 * decoded(colour.green) + 0.0722 * decoded(colour.blue);
}

double luma(const Rgb8& colour) { return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue; }

std::string_view best_contrast(const Rgb8& colour) {
  const double y = wcag_luminance(colour);
  // The left side is the contrast with black and the right side that with white. Grey 128 has a
  // luminance of about 0.216, so 5.3 against 3.9 picks "black".
  return (y + 0.05) / 0.05 >= 1.05 / (y + 0.05) ? "black" : "white";
}

std::string api_number(double value) {
  double rounded = std::round(value * 1e5) / 1e5;
  // A tiny negative such as -0.000001 rounds to -0, which compares equal to 0 and is replaced by
  // plain zero.
  if (rounded == 0) rounded = 0;  // no "-0"
  char text[64];
  // The fixed format keeps exponents out, as 0.00001 could otherwise be written "1e-05". The
  // buffer suits the small magnitudes of these fields, not any double.
  const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

std::string hex_text(const Rgb8& colour) { return hex_colour({colour.red, colour.green, colour.blue}); }

std::string hex_digits(const Rgb8& colour) { return hex_text(colour).substr(1); }

// The fields describe `named`; only the last two concern the request. The distance is written as
// given, not worked out from the two colours here.
std::string named_colour_json(std::string_view name, const Rgb8& named, const Rgb8& requested, double distance) {
  const Hsl hsl = hsl_of(named);
  const Lab lab = srgb8_to_lab(named.red, named.green, named.blue);
  // The links need the digits without "#", which in a URL would start the fragment.
  const std::string digits = hex_digits(named);
  std::string out;
  out.reserve(512);
  out += "{\"name\":\"";
  out += json_string_body(name);
  out += "\",\"hex\":\"#" + digits + "\",\"rgb\":{\"r\":" + std::to_string(named.red) +
         ",\"g\":" + std::to_string(named.green) + ",\"b\":" + std::to_string(named.blue) + "}";
  out += ",\"hsl\":{\"h\":" + api_number(hsl.h) + ",\"s\":" + api_number(hsl.s) + ",\"l\":" + api_number(hsl.l) + "}";
  out += ",\"lab\":{\"l\":" + api_number(lab.L) + ",\"a\":" + api_number(lab.a) + ",\"b\":" + api_number(lab.b) + "}";
  out += ",\"luminance\":" + api_number(luma(named));
  out += ",\"luminanceWCAG\":" + api_number(wcag_luminance(named));
  out += ",\"bestContrast\":\"";
  out += best_contrast(named);
  out += "\",\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=" + digits + "&name=";
  // The name is encoded for the URL first and then for the JSON string around it, so a reader
  // undoes the two in the reverse order.
  out += json_string_body(percent_encode(name));
  out += "\",\"svg\":\"/v1/swatch/?color=" + digits + "\"}";
  out += ",\"requestedHex\":\"" + hex_text(requested) + "\",\"distance\":" + api_number(distance) + "}";
  return out;
}

}  // namespace tintab
