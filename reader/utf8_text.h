// utf8_text.h - whether bytes are UTF-8 text, and bytes made safe to quote
// in a message on a terminal.
#ifndef TINTAB_UTF8_TEXT_H
#define TINTAB_UTF8_TEXT_H

#include <string>
#include <string_view>

namespace tintab {

// True when `text` is valid UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with control bytes, quotes and backslashes escaped for a message.
std::string escape_for_message(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_UTF8_TEXT_H
