// colour_text.cc - colours and numbers as a user types them, the CSS
// Color 4 forms among them, and hex colours; see colour_text.h.
#include "colour_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "colour_space.h"

namespace tintab {

// Stops at the first byte that is not a digit. `*value` is set before the range check, so it can
// change on a false return: "300" with a `most` of 255 stores 300 and is refused.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value) {
  if (text.empty() || text.size() > digits) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return v >= least && v <= most;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (fold_colour_byte(text[i]) != prefix[i]) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hex digits, or three that each stand for two of the same.
bool parse_hex(std::string_view digits, int v[3]) {
  if (digits.size() != 6 && digits.size() != 3) return false;
  const std::size_t width = digits.size() / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    // With three digits `width` is 1, so both indexes name the same digit: "f80" gives 0xff, 0x88
    // and 0x00, or 255, 136, 0.
    const int hi = hex_digit(digits[width * i]), lo = hex_digit(digits[width * i + width - 1]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  return true;
}

// Three intensities of 1 to 3 decimal digits, 0 to 255, parted by blanks, by
// a comma, or by a comma with blanks around it.
bool parse_decimals(std::string_view text, int v[3]) {
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      const std::size_t start = at;
      while (at < text.size() && is_blank(text[at])) ++at;
      if (at < text.size() && text[at] == ',') ++at;
      while (at < text.size() && is_blank(text[at])) ++at;
      // At least one blank or comma has to part two values. Only one comma is skipped, so "1,,2,3"
      // leaves an empty run of digits, which parse_number() refuses.
      if (at == start) return false;
    }
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (!parse_number(text.substr(start, at - start), 3, 0, 255, &v[i])) return false;
  }
  return at == text.size();
}

}  // namespace

bool parse_colour(std::string_view text, ColourValue* colour) {
  text = trim_blanks(text);
  int v[3];
  bool ok;
  if (!text.empty() && text.front() == '#') {
    ok = parse_hex(text.substr(1), v);
  } else if (starts_with_ignoring_case(text, "rgb(") && text.back() == ')') {
    // The prefix and the ")" make at least five bytes, so the length cannot wrap: "rgb(1,2,3)" has
    // 10 and leaves the 5 of "1,2,3".
    ok = parse_decimals(trim_blanks(text.substr(4, text.size() - 5)), v);
  } else if (text.size() == 6 && parse_hex(text, v)) {
    // Six hex digits win over decimals, so "102030" is 16, 32, 48. Text such as "1 2 34", also six
    // bytes long, fails as hex and goes on to parse_decimals().
    ok = true;
  } else {
    ok = parse_decimals(text, v);
  }
  if (!ok) return false;
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return true;
}

namespace {

// One value of a CSS colour function, as written.
struct Component {
  enum class Kind { number, percentage, angle, none };
  Kind kind = Kind::number;
  double value = 0;       // a number, a percentage's number, or an angle in degrees
  std::string_view text;  // as written: a sign, digits, '.', 'e' and a unit only, or "none"
};

// A CSS colour function's values: three, and an alpha or none.
struct Arguments {
  std::vector<Component> channels;
  std::optional<Component> alpha;
  bool legacy = false;  // parted by commas
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && starts_with_ignoring_case(text, lower);
}

// The length of the CSS number at the start of `text`: a sign, digits with
// a fraction or a fraction alone, and an exponent; 0 when there is none.
std::size_t number_length(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t digits = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  bool any = at > digits;
  if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    any = true;
  }
  if (!any) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exp = at + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    if (exp < text.size() && is_digit(text[exp])) {
      while (exp < text.size() && is_digit(text[exp])) ++exp;
      at = exp;
    }
  }
  return at;
}

// Degrees in one of each angle unit.
std::optional<double> degrees_per(std::string_view unit) {
  if (equals_ignoring_case(unit, "deg")) return 1.0;
  if (equals_ignoring_case(unit, "grad")) return 0.9;
  if (equals_ignoring_case(unit, "rad")) return 180.0 / std::numbers::pi;
  if (equals_ignoring_case(unit, "turn")) return 360.0;
  return std::nullopt;
}

// A number with its unit, or `none`: the whole of `text`.
std::optional<Component> read_component(std::string_view text) {
  Component c;
  c.text = text;
  if (equals_ignoring_case(text, "none")) {
    c.kind = Component::Kind::none;
    return c;
  }
  const std::size_t length = number_length(text);
  if (length == 0) return std::nullopt;
  const std::string_view number = text.substr(text[0] == '+' ? 1 : 0, length - (text[0] == '+' ? 1 : 0));
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), c.value);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(c.value)) return std::nullopt;
  const std::string_view unit = text.substr(length);
  if (unit.empty()) return c;
  if (unit == "%") {
    c.kind = Component::Kind::percentage;
    return c;
  }
  const std::optional<double> per = degrees_per(unit);
  if (!per) return std::nullopt;
  c.kind = Component::Kind::angle;
  c.value *= *per;
  return c;
}

// The inside of a function's parentheses: three values parted by blanks,
// with an optional "/ ALPHA", or three or four parted by commas.
std::optional<Arguments> read_arguments(std::string_view text) {
  std::vector<std::string_view> tokens;  // values, and "," and "/" on their own
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_blank(text[at])) {
      ++at;
    } else if (text[at] == ',' || text[at] == '/') {
      tokens.push_back(text.substr(at++, 1));
    } else {
      const std::size_t start = at;
      while (at < text.size() && !is_blank(text[at]) && text[at] != ',' && text[at] != '/') ++at;
      tokens.push_back(text.substr(start, at - start));
    }
  }
  Arguments args;
  args.legacy = tokens.size() > 1 && tokens[1] == ",";
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool separator_here = args.legacy ? i % 2 == 1 : (values.size() == 3 && i == 3);
    if (separator_here) {
      if (tokens[i] != (args.legacy ? "," : "/")) return std::nullopt;
      continue;
    }
    if (tokens[i] == "," || tokens[i] == "/") return std::nullopt;
    values.push_back(tokens[i]);
  }
  const bool ends_in_separator = !tokens.empty() && (tokens.back() == "," || tokens.back() == "/");
  if (ends_in_separator || values.size() < 3 || values.size() > 4) return std::nullopt;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<Component> c = read_component(values[i]);
    if (!c || (args.legacy && c->kind == Component::Kind::none)) return std::nullopt;
    if (i < 3) {
      args.channels.push_back(*c);
    } else {
      args.alpha = *c;
    }
  }
  return args;
}

// A number in the form's own units: 100% is `full`, `none` is 0.
double scaled(const Component& c, double full) {
  switch (c.kind) {
    case Component::Kind::percentage: return c.value * full / 100.0;
    case Component::Kind::none: return 0.0;
    default: return c.value;
  }
}

bool is_percentage(const Component& c) { return c.kind == Component::Kind::percentage; }

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

ColourReading refused(ColourOutcome outcome, std::string why) { return {outcome, {}, std::move(why)}; }

ColourReading not_a_colour() { return refused(ColourOutcome::not_a_colour, kCssColourFormsText); }

// How one form reads its values, and turns them to sRGB. A check returns
// the refusal, or nullopt for a value that is good.
class FormReader {
 public:
  explicit FormReader(const Arguments& args) : args_(args) {}

  // Channel `i` as a number of the form's units (100% is `full`), which
  // must lie from `least` to `most`; it is written as `name` in a refusal.
  double value(std::size_t i, const char* name, double full, double least, double most) {
    const Component& c = args_.channels[i];
    const double v = scaled(c, full);
    if (!refusal_ && (v < least || v > most)) {
      const double unit = is_percentage(c) ? 100.0 / full : 1.0;
      const char* sign = is_percentage(c) ? "%" : "";
      const std::string bound = most == HUGE_VAL ? "below " + number_text(least * unit) + sign
                                                 : "beyond " + number_text(least * unit) + sign + " to " +
                                                       number_text(most * unit) + sign;
      refusal_ = refused(ColourOutcome::out_of_range, "its " + std::string(name) + ", " + std::string(c.text) + ", is " + bound);
    }
    return v;
  }

  // Channel `i` as a hue in degrees: a number or an angle.
  double hue(std::size_t i) {
    const Component& c = args_.channels[i];
    if (is_percentage(c)) refusal_ = not_a_colour();
    return scaled(c, 0.0);
  }

  // Whether channel `i` may be an angle: only hues are.
  void no_angle(std::size_t i) {
    if (args_.channels[i].kind == Component::Kind::angle) refusal_ = not_a_colour();
  }

  // The alpha, which must be 1 (or 100%) when given.
  void alpha() {
    if (refusal_ || !args_.alpha) return;
    const Component& c = *args_.alpha;
    if (c.kind == Component::Kind::angle) {
      refusal_ = not_a_colour();
      return;
    }
    const double a = scaled(c, 1.0);
    if (a < 0.0 || a > 1.0) {
      refusal_ = refused(ColourOutcome::out_of_range,
                         "its alpha, " + std::string(c.text) + ", is beyond " + (is_percentage(c) ? "0% to 100%" : "0 to 1"));
    } else if (a < 1.0) {
      refusal_ = refused(ColourOutcome::translucent, "its alpha, " + std::string(c.text) + kTranslucentText);
    }
  }

  void refuse(ColourReading why) {
    if (!refusal_) refusal_ = std::move(why);
  }

  // The colour, or the first refusal that the checks made.
  ColourReading result(const Srgb& srgb) const;

  static constexpr char kTranslucentText[] =
      ", is below 1: a translucent colour looks different over each background, and the records hold opaque "
      "colours; give it opaque";

 private:
  const Arguments& args_;
  std::optional<ColourReading> refusal_;
};

ColourReading FormReader::result(const Srgb& srgb) const {
  if (refusal_) return *refusal_;
  const double channels[3] = {srgb.red * 255.0, srgb.green * 255.0, srgb.blue * 255.0};
  int v[3];
  for (int i = 0; i < 3; ++i) {
    if (!(channels[i] >= -0.5 && channels[i] < 255.5)) {
      return refused(ColourOutcome::out_of_gamut,
                     "it lies outside the sRGB gamut, which the records are in: as sRGB it is rgb(" +
                         number_text(std::round(channels[0] * 10) / 10) + " " + number_text(std::round(channels[1] * 10) / 10) +
                         " " + number_text(std::round(channels[2] * 10) / 10) + "), beyond 0 to 255");
    }
    v[i] = static_cast<int>(std::floor(channels[i] + 0.5));
  }
  ColourReading reading;
  reading.outcome = ColourOutcome::colour;
  reading.colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return reading;
}

ColourReading read_rgb(const Arguments& args) {
  FormReader form(args);
  const char* names[3] = {"red", "green", "blue"};
  double c[3];
  for (std::size_t i = 0; i < 3; ++i) {
    form.no_angle(i);
    c[i] = form.value(i, names[i], 255.0, 0.0, 255.0) / 255.0;
  }
  if (args.legacy && (is_percentage(args.channels[0]) != is_percentage(args.channels[1]) ||
                      is_percentage(args.channels[0]) != is_percentage(args.channels[2])))
    form.refuse(not_a_colour());
  form.alpha();
  return form.result({c[0], c[1], c[2]});
}

ColourReading read_hsl(const Arguments& args) {
  FormReader form(args);
  const double hue = form.hue(0);
  form.no_angle(1);
  form.no_angle(2);
  if (args.legacy && !(is_percentage(args.channels[1]) && is_percentage(args.channels[2]))) form.refuse(not_a_colour());
  const double s = form.value(1, "saturation", 100.0, 0.0, 100.0) / 100.0;
  const double l = form.value(2, "lightness", 100.0, 0.0, 100.0) / 100.0;
  form.alpha();
  return form.result(srgb_from_hsl(hue, s, l));
}

ColourReading read_hwb(const Arguments& args) {
  FormReader form(args);
  const double hue = form.hue(0);
  form.no_angle(1);
  form.no_angle(2);
  const double w = form.value(1, "whiteness", 100.0, 0.0, 100.0) / 100.0;
  const double b = form.value(2, "blackness", 100.0, 0.0, 100.0) / 100.0;
  form.alpha();
  return form.result(srgb_from_hwb(hue, w, b));
}

// lab() and oklab() (`ok`), or with `polar` lch() and oklch().
ColourReading read_lab(const Arguments& args, bool ok, bool polar) {
  FormReader form(args);
  form.no_angle(0);
  form.no_angle(1);
  const double l = form.value(0, "lightness", ok ? 1.0 : 100.0, 0.0, ok ? 1.0 : 100.0);
  const double full = ok ? 0.4 : polar ? 150.0 : 125.0;
  const double second = polar ? form.value(1, "chroma", full, 0.0, HUGE_VAL) : form.value(1, "a", full, -HUGE_VAL, HUGE_VAL);
  double third;
  if (polar) {
    third = form.hue(2);
  } else {
    form.no_angle(2);
    third = form.value(2, "b", full, -HUGE_VAL, HUGE_VAL);
  }
  form.alpha();
  if (ok) return form.result(polar ? srgb_from_oklch(l, second, third) : srgb_from_oklab(l, second, third));
  return form.result(polar ? srgb_from_lch(l, second, third) : srgb_from_lab(l, second, third));
}

// NAME(ARGUMENTS), a CSS colour function.
ColourReading read_function(std::string_view name, std::string_view inside) {
  const std::optional<Arguments> args = read_arguments(trim_blanks(inside));
  if (!args) return not_a_colour();
  const bool legacy_allowed = equals_ignoring_case(name, "rgb") || equals_ignoring_case(name, "rgba") ||
                              equals_ignoring_case(name, "hsl") || equals_ignoring_case(name, "hsla");
  if (args->legacy && !legacy_allowed) return not_a_colour();
  if (equals_ignoring_case(name, "rgb") || equals_ignoring_case(name, "rgba")) return read_rgb(*args);
  if (equals_ignoring_case(name, "hsl") || equals_ignoring_case(name, "hsla")) return read_hsl(*args);
  if (equals_ignoring_case(name, "hwb")) return read_hwb(*args);
  if (equals_ignoring_case(name, "lab")) return read_lab(*args, false, false);
  if (equals_ignoring_case(name, "lch")) return read_lab(*args, false, true);
  if (equals_ignoring_case(name, "oklab")) return read_lab(*args, true, false);
  if (equals_ignoring_case(name, "oklch")) return read_lab(*args, true, true);
  return not_a_colour();
}

// #rgba or #rrggbbaa: the colour, when its alpha is full.
ColourReading read_hex_with_alpha(std::string_view digits) {
  const std::size_t width = digits.size() / 4;
  int v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const int hi = hex_digit(digits[width * i]), lo = hex_digit(digits[width * i + width - 1]);
    if (hi < 0 || lo < 0) return not_a_colour();
    v[i] = hi * 16 + lo;
  }
  if (v[3] != 255)
    return refused(ColourOutcome::translucent, "its alpha, " + std::string(digits.substr(3 * width)) + " (" +
                                                   number_text(v[3] / 255.0) + ")" + FormReader::kTranslucentText);
  ColourReading reading;
  reading.outcome = ColourOutcome::colour;
  reading.colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return reading;
}

}  // namespace

ColourReading read_colour(std::string_view text) {
  text = trim_blanks(text);
  if (text.size() > 1 && text.front() == '#' && (text.size() == 5 || text.size() == 9))
    return read_hex_with_alpha(text.substr(1));
  std::size_t name_end = 0;
  while (name_end < text.size() && is_letter(text[name_end])) ++name_end;
  if (name_end > 0 && name_end < text.size() && text[name_end] == '(') {
    if (text.back() != ')') return not_a_colour();
    return read_function(text.substr(0, name_end), text.substr(name_end + 1, text.size() - name_end - 2));
  }
  ColourReading reading;
  if (!parse_colour(text, &reading.colour)) return not_a_colour();
  reading.outcome = ColourOutcome::colour;
  return reading;
}

std::string hex_colour(const ColourValue& c) {
  // "#%02x%02x%02x" of the low bytes, by table.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(7, '#');
  const unsigned v[3] = {c.red & 0xffu, c.green & 0xffu, c.blue & 0xffu};
  for (std::size_t i = 0; i < 3; ++i) {
    text[1 + 2 * i] = kDigits[v[i] >> 4];
    text[2 + 2 * i] = kDigits[v[i] & 15];
  }
  return text;
}

}  // namespace tintab
