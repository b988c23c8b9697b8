// format_text.h - the text helpers that the JSON, palette and chart formats
// share: JSON strings, shortest numbers and hex colours.
#ifndef TINTAB_FORMAT_TEXT_H
#define TINTAB_FORMAT_TEXT_H

#include <string>
#include <string_view>

#include "colour_record.h"

namespace tintab {

// `text`, valid UTF-8, as the inside of a JSON string: quotes, backslashes,
// control bytes, DEL and the C1 and bidi controls (is_c1_or_bidi_control())
// escaped, so that no JSON written shows differently from what it holds;
// with `for_html_script`, also <, > and & (and U+2028, U+2029), so that the
// string can stand inside a <script> element.
std::string json_string_body(std::string_view text, bool for_html_script = false);
// The shortest decimal text that reads back as exactly `value`.
std::string shortest_number(double value);
// "#rrggbb", lower case.
std::string hex_colour(const ColourValue& intensities);

}  // namespace tintab

#endif  // TINTAB_FORMAT_TEXT_H
