// swatch.h - the SVG swatch of a colour, with its name when one is given.
// Pure: no I/O.
#ifndef TINTAB_SWATCH_H
#define TINTAB_SWATCH_H

#include <optional>
#include <string>
#include <string_view>

#include "rgb8.h"

namespace tintab {

// `text` as XML character data and attribute text: & < > " ' as entities,
// each byte that is not part of valid UTF-8 and each control byte (which
// XML 1.0 cannot carry, not even as a reference) as U+FFFD. The result is
// always well-formed.
std::string xml_text(std::string_view text);

// A standalone SVG image: a square of the colour, or with a name, a wider
// tile of the colour with the name written on it in black or white,
// whichever contrasts more (colour_fields.h).
std::string swatch_svg(const Rgb8& colour, std::optional<std::string_view> name);

}  // namespace tintab

#endif  // TINTAB_SWATCH_H
