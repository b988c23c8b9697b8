// rgb8.h - a colour to name: three 8-bit sRGB intensities, the type that the
// nearest-name queries take. Its fields cannot hold a value out of 0 to 255,
// and a 16-bit ColourValue becomes one only through a checked conversion.
#ifndef TINTAB_RGB8_H
#define TINTAB_RGB8_H

#include <cstdint>
#include <optional>

#include "colour_record.h"

namespace tintab {

// Brace-initialising one from a constant out of range ({300, 0, 0}) or from
// an int variable is a narrowing conversion, which does not compile: use
// rgb8_from_ints() for values that are not known to fit.
struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend constexpr bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The colour of three intensities that must each lie in 0 to 255; nullopt
// when one does not.
inline constexpr std::optional<Rgb8> rgb8_from_ints(int red, int green, int blue) {
  if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) return std::nullopt;
  return Rgb8{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
}

// The colour that a stored record's 16-bit value was made from (each field
// c * 257); nullopt when a field is not a multiple of 257, so that no list
// line could have written it.
inline constexpr std::optional<Rgb8> rgb8_from_record(const ColourValue& value) {
  return rgb8_from_ints(intensity_of_field(value.red), intensity_of_field(value.green),
                        intensity_of_field(value.blue));
}

}  // namespace tintab

#endif  // TINTAB_RGB8_H
