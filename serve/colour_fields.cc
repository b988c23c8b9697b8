// colour_fields.cc - the naming API's fields of a colour; see colour_fields.h.
#include "colour_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "colour_text.h"
#include "json_text.h"

namespace tintab {
namespace {

double lab_curve(double v) {
  constexpr double e = 216.0 / 24389.0;   // (6/29)^3
  constexpr double k = 24389.0 / 27.0;    // (29/3)^3
  return v > e ? std::cbrt(v) : (k * v + 16) / 116;
}

Lab lab_from_xyz(const Rgb8& colour, const double m[3][3], const double white[3]) {
  const double r = linear_of(colour.red), g = linear_of(colour.green), b = linear_of(colour.blue);
  double f[3];
  for (int i = 0; i < 3; ++i) f[i] = lab_curve((m[i][0] * r + m[i][1] * g + m[i][2] * b) / white[i]);
  Lab lab{116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
  if (colour.red == colour.green && colour.green == colour.blue) lab.a = lab.b = 0;
  return lab;
}

}  // namespace

namespace {

struct LinearTable {
  double of[256];
  LinearTable() {
    for (int c = 0; c < 256; ++c) {
      const double v = c / 255.0;
      of[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
  }
};

}  // namespace

double linear_of(std::uint8_t c) {
  // Worked out once for each of the 256 intensities: each colour's fields
  // take it some fifteen times.
  static const LinearTable table;
  return table.of[c];
}

Lab lab_d50(const Rgb8& colour) {
  static const double m[3][3] = {{0.436065742824811, 0.3851514688337912, 0.14307845442264197},
                                 {0.22249319175623702, 0.7168870538238823, 0.06061979053616537},
                                 {0.013923904500943465, 0.09708128566574634, 0.7140993584005155}};
  static const double white[3] = {0.3457 / 0.3585, 1, (1 - 0.3457 - 0.3585) / 0.3585};
  return lab_from_xyz(colour, m, white);
}

Lab lab_d65(const Rgb8& colour) {
  static const double m[3][3] = {{0.4123907992659593, 0.357584339383878, 0.1804807884018343},
                                 {0.2126390058715102, 0.715168678767756, 0.0721923153607337},
                                 {0.0193308187155918, 0.119194779794626, 0.9505321522496607}};
  static const double white[3] = {0.3127 / 0.329, 1, (1 - 0.3127 - 0.329) / 0.329};
  return lab_from_xyz(colour, m, white);
}

Hsl hsl_of(const Rgb8& colour) {
  const double r = colour.red / 255.0, g = colour.green / 255.0, b = colour.blue / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  const double l = 0.5 * (high + low);
  if (high == low) return {0, 0, l * 100};
  const double s = (high - low) / (1 - std::fabs(high + low - 1));
  double h;
  if (high == r) {
    h = (g - b) / (high - low) + (g < b ? 6 : 0);
  } else if (high == g) {
    h = (b - r) / (high - low) + 2;
  } else {
    h = (r - g) / (high - low) + 4;
  }
  return {h * 60, s * 100, l * 100};
}

double wcag_luminance(const Rgb8& colour) {
  return 0.2126 * linear_of(colour.red) + 0.7152 * linear_of(colour.green) + 0.0722 * linear_of(colour.blue);
}

double hsp_luminance(const Rgb8& colour) {
  const double r = 0.299 * colour.red, g = 0.587 * colour.green, b = 0.114 * colour.blue;
  return std::sqrt(r * r + g * g + b * b);
}

std::string_view best_contrast(const Rgb8& colour) {
  const double y = wcag_luminance(colour);
  // Black's luminance is 0 and white's 1, so each ratio has y on its own side.
  return (y + 0.05) / 0.05 > 1.05 / (y + 0.05) ? "black" : "white";
}

namespace {

// api_number() the long way, for any value: the exact value's digits,
// correctly rounded to 5 decimals, except that a tie (an exact ...5 at the
// sixth decimal) goes up, as toFixed's does.
void append_api_number_exact(std::string& out, double value) {
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  char text[400];
  std::snprintf(text, sizeof text, "%.5f", magnitude);
  double rounded = std::strtod(text, nullptr);
  // Only a value within a hair of a half at the sixth decimal can be a tie;
  // its exact digits tell.
  const double scaled = magnitude * 1e5;
  if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6 && rounded < magnitude) {
    char wide[400];
    std::snprintf(wide, sizeof wide, "%.60f", magnitude);
    const char* point = std::strchr(wide, '.');
    bool tie = point != nullptr && point[6] == '5';
    for (int i = 7; tie && point[i] != '\0'; ++i) tie = point[i] == '0';
    if (tie) rounded = std::ceil(scaled) / 1e5;
  }
  if (negative) rounded = -rounded;
  if (rounded == 0) rounded = 0;  // no "-0"
  const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed);
  out.append(text, result.ptr);
}

// Appends the decimal digits of n.
void append_digits(std::string& out, std::uint32_t n) {
  char text[10];
  char* at = text + sizeof text;
  do {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(at, text + sizeof text);
}

}  // namespace

void append_api_number(std::string& out, double value) {
  // The fields' values (below some 21,000 in magnitude) take a short way:
  // v * 1e5 in a double is then within 2^-23 of the exact product, so when
  // it lies more than 1e-6 from a half, its nearest whole number k is the
  // exact value's, and the answer is k / 1e5: the digits of k with a point
  // before the last five, its trailing zeros dropped (the shortest text of
  // the double nearest k / 1e5, whose neighbours are far closer than 1e-5).
  // Near a half, and for any other value (NaN too), the long way.
  const double scaled = std::fabs(value) * 1e5;
  if (scaled < 2147483648.0) {
    const double whole = std::floor(scaled);
    const double part = scaled - whole;  // exact
    if (std::fabs(part - 0.5) > 1e-6) {
      const auto k = static_cast<std::uint32_t>(whole) + (part > 0.5 ? 1u : 0u);
      if (k == 0) {
        out += '0';  // no "-0"
        return;
      }
      if (std::signbit(value)) out += '-';
      append_digits(out, k / 100000);
      std::uint32_t decimals = k % 100000;
      if (decimals == 0) return;
      int width = 5;
      while (decimals % 10 == 0) {
        decimals /= 10;
        --width;
      }
      char text[5];
      for (int i = width - 1; i >= 0; --i, decimals /= 10) text[i] = static_cast<char>('0' + decimals % 10);
      out += '.';
      out.append(text, static_cast<std::size_t>(width));
      return;
    }
  }
  append_api_number_exact(out, value);
}

std::string api_number(double value) {
  std::string out;
  append_api_number(out, value);
  return out;
}

std::string api_number_exact(double value) {
  std::string out;
  append_api_number_exact(out, value);
  return out;
}

std::string hex_text(const Rgb8& colour) { return hex_colour({colour.red, colour.green, colour.blue}); }

std::string hex_digits(const Rgb8& colour) { return hex_text(colour).substr(1); }

namespace {

// The bytes link_escape() keeps as they are: letters, digits and ;,/:@$-_.!~*'()
struct KeptBytes {
  bool kept[256] = {};
  KeptBytes() {
    for (int c = 0; c < 256; ++c)
      kept[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                (c != 0 && std::strchr(";,/:@$-_.!~*'()", c) != nullptr);
  }
};

void append_link_escaped(std::string& out, std::string_view text) {
  static const KeptBytes table;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < text.size()) {
    // The bytes kept, in one append; then the one escaped.
    std::size_t end = i;
    while (end < text.size() && table.kept[static_cast<unsigned char>(text[end])]) ++end;
    out.append(text.data() + i, end - i);
    if (end == text.size()) return;
    const auto c = static_cast<unsigned char>(text[end]);
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    i = end + 1;
  }
}

}  // namespace

std::string link_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_link_escaped(out, text);
  return out;
}

namespace {

// "#rrggbb" of a colour, or its six digits alone, appended.
void append_hex(std::string& out, const Rgb8& colour, bool with_mark) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[7] = {'#',
                  kHex[colour.red >> 4], kHex[colour.red & 15],
                  kHex[colour.green >> 4], kHex[colour.green & 15],
                  kHex[colour.blue >> 4], kHex[colour.blue & 15]};
  out.append(with_mark ? text : text + 1, with_mark ? 7 : 6);
}

// The fields every colour object has, up to its swatch links.
void append_fields(std::string& out, std::string_view name, const Rgb8& colour) {
  const Hsl hsl = hsl_of(colour);
  const Lab lab = lab_d50(colour);
  out += "{\"name\":\"";
  append_json_string_body(out, name);
  out += "\",\"hex\":\"";
  append_hex(out, colour, true);
  out += "\",\"rgb\":{\"r\":";
  append_digits(out, colour.red);
  out += ",\"g\":";
  append_digits(out, colour.green);
  out += ",\"b\":";
  append_digits(out, colour.blue);
  // The hue to a whole degree, as Math.round() rounds (a half up).
  out += "},\"hsl\":{\"h\":";
  append_api_number(out, std::floor(hsl.h + 0.5));
  out += ",\"s\":";
  append_api_number(out, hsl.s);
  out += ",\"l\":";
  append_api_number(out, hsl.l);
  out += "},\"lab\":{\"l\":";
  append_api_number(out, lab.L);
  out += ",\"a\":";
  append_api_number(out, lab.a);
  out += ",\"b\":";
  append_api_number(out, lab.b);
  out += "},\"luminance\":";
  append_api_number(out, hsp_luminance(colour));
  out += ",\"luminanceWCAG\":";
  append_api_number(out, wcag_luminance(colour));
  out += ",\"bestContrast\":\"";
  out += best_contrast(colour);
  out += "\"";
}

// The swatch links' beginning, up to the colour's digits, and their rest.
constexpr std::string_view kSwatchesBegin = ",\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=";

void append_swatches_rest(std::string& out, std::string_view digits, std::string_view name) {
  out += digits;
  out += "&name=";
  // Escaped for a link, the name holds no byte that JSON escapes.
  append_link_escaped(out, name);
  out += "\",\"svg\":\"/v1/swatch/?color=";
  out += digits;
  out += "\"}";
}

void append_swatches(std::string& out, std::string_view digits, std::string_view name) {
  out += kSwatchesBegin;
  append_swatches_rest(out, digits, name);
}

}  // namespace

void append_colour_json(std::string& out, std::string_view name, const Rgb8& colour) {
  append_fields(out, name, colour);
  std::string digits;
  append_hex(digits, colour, false);
  append_swatches(out, digits, name);
  out += '}';
}

std::string colour_json(std::string_view name, const Rgb8& colour) {
  std::string out;
  out.reserve(512);
  append_colour_json(out, name, colour);
  return out;
}

void append_named_colour_head(std::string& out, std::string_view name, const Rgb8& named) {
  append_fields(out, name, named);
  out += kSwatchesBegin;
}

void append_named_colour_rest(std::string& out, std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text) {
  if (!requested_text.empty() && requested_text.front() == '#') requested_text.remove_prefix(1);
  append_swatches_rest(out, requested_text, name);
  out += ",\"requestedHex\":\"#";
  out += requested_text;
  out += "\",\"distance\":";
  append_api_number(out, ciede2000(lab_d65(requested), lab_d65(named)));
  out += '}';
}

void append_named_colour_json(std::string& out, std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text) {
  append_named_colour_head(out, name, named);
  append_named_colour_rest(out, name, named, requested, requested_text);
}

std::string named_colour_json(std::string_view name, const Rgb8& named, const Rgb8& requested,
                              std::string_view requested_text) {
  std::string out;
  out.reserve(512);
  append_named_colour_json(out, name, named, requested, requested_text);
  return out;
}

}  // namespace tintab
