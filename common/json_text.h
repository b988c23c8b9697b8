// json_text.h - text inside a JSON string, as tintab-dump's formats and
// tintab-diff's JSON write it.
#ifndef TINTAB_JSON_TEXT_H
#define TINTAB_JSON_TEXT_H

#include <string>
#include <string_view>

namespace tintab {

// `text`, valid UTF-8, as the inside of a JSON string: quotes, backslashes,
// control bytes, DEL and the C1 and bidi controls (is_c1_or_bidi_control()
// in utf8_text.h) escaped, so that no JSON written shows differently from
// what it holds; with `for_html_script`, also <, > and & (and U+2028,
// U+2029), so that the string can stand inside a <script> element.
std::string json_string_body(std::string_view text, bool for_html_script = false);
// The same, appended to `out`.
void append_json_string_body(std::string& out, std::string_view text, bool for_html_script = false);

}  // namespace tintab

#endif  // TINTAB_JSON_TEXT_H
