// utf8_text.h - whether bytes are UTF-8 text, bytes made into UTF-8 text, and
// bytes made safe to quote in a message on a terminal.
#ifndef TINTAB_UTF8_TEXT_H
#define TINTAB_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tintab {

// The length of the UTF-8 sequence that starts at `text[at]` (1 to 4), or 0
// when the bytes there are not one: no overlong forms, no surrogates,
// nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True for the control bytes: below 0x20, and 0x7f.
inline constexpr bool is_control_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with each byte that is not part of a valid UTF-8 sequence replaced
// by U+FFFD, for a title or a palette's name that must be text.
std::string repaired_utf8(std::string_view text);

// `text` with control bytes, bytes that are not UTF-8, quotes and
// backslashes escaped for a message: "\r", "\t", "\x01", "\xe9".
std::string escape_for_message(std::string_view text);

// escape_for_message(text) between double quotes.
std::string quoted_for_message(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_UTF8_TEXT_H
