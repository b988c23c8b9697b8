// terminal_swatch.cc - swatches in the terminal's colours; see terminal_swatch.h.
#include "terminal_swatch.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "colour_difference.h"

namespace tintab {

// Settles how a swatch is painted and builds its escape sequence. The choice depends only on the
// arguments, with no look at the environment, and swatch() takes a depth of the same type. Only
// the 256-colour depth needs the palette search, which compares colours in CIELAB.
SwatchDepth swatch_depth(PaintWhen when, bool stdout_is_tty, const char* no_color, const char* term,
                         const char* colorterm) {
  const auto is = [](const char* value, const char* text) { return value != nullptr && std::strcmp(value, text) == 0; };
  if (when == PaintWhen::never) return SwatchDepth::none;
  if (when == PaintWhen::automatic &&
      (!stdout_is_tty || (no_color != nullptr && *no_color != '\0') || is(term, "dumb")))
    return SwatchDepth::none;
  return is(colorterm, "truecolor") || is(colorterm, "24bit") ? SwatchDepth::truecolour : SwatchDepth::palette256;
}

int nearest_palette_colour(int r, int g, int b) {
  // Indexes 16 to 231: a 6x6x6 cube of these levels; 232 to 255: 24 greys,
  // 8, 18, ..., 238. Nearest by distance in CIELAB, which is cheap and
  // close enough to the eye at the palette's spacing.
  static const std::vector<Lab> palette = [] {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    std::vector<Lab> labs;
    for (int i = 16; i < 256; ++i) {
      const int c = i - 16;
      // The cube index is read as base-6 digits, red first: i = 208 gives c = 192, digits 5, 2, 0,
      // so the levels 255, 135, 0.
      labs.push_back(i < 232 ? srgb8_to_lab(kLevels[c / 36], kLevels[c / 6 % 6], kLevels[c % 6])
                             : srgb8_to_lab(8 + 10 * (i - 232), 8 + 10 * (i - 232), 8 + 10 * (i - 232)));
    }
    return labs;
  }();
  const Lab t = srgb8_to_lab(r, g, b);
  int best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
    const Lab& p = palette[static_cast<std::size_t>(i)];
    // The square root is left out, as it would not change which distance is smallest.
    const double d = (p.L - t.L) * (p.L - t.L) + (p.a - t.a) * (p.a - t.a) + (p.b - t.b) * (p.b - t.b);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  // Position 0 in the vector is palette index 16.
  return 16 + best;
}

std::string swatch(SwatchDepth depth, const ColourValue& c) {
  // With three-digit values the longest sequence takes 26 characters and a zero byte.
  char text[48];
  switch (depth) {
    case SwatchDepth::none:
      return {};
    case SwatchDepth::palette256:
      // The reset comes before the last blank, so the gap before the line's text stays unpainted.
      std::snprintf(text, sizeof text, "\x1b[48;5;%dm  \x1b[0m ", nearest_palette_colour(c.red, c.green, c.blue));
      return text;
    case SwatchDepth::truecolour:
      std::snprintf(text, sizeof text, "\x1b[48;2;%d;%d;%dm  \x1b[0m ", c.red, c.green, c.blue);
      return text;
  }
  return {};
}

}  // namespace tintab
