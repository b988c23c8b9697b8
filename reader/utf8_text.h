// utf8_text.h - whether bytes are UTF-8 text, bytes made into UTF-8 text,
// bytes made safe to quote in a message, and names made safe to write on a
// terminal. Every command's output and messages use these escapes.
#ifndef TINTAB_UTF8_TEXT_H
#define TINTAB_UTF8_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tintab {

// The length of the UTF-8 sequence that starts at `text[at]` (1 to 4), or 0
// when the bytes there are not one: no overlong forms, no surrogates,
// nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The code point of the valid UTF-8 sequence of `length` bytes (as
// utf8_sequence_length() gives it) at `text[at]`.
char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length);

// True for the control bytes: below 0x20, and 0x7f.
inline constexpr bool is_control_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// Appends the UTF-8 bytes of the code point `c` (at most U+10FFFF; not a
// surrogate) to `*out`.
void append_utf8(std::string* out, char32_t c);

// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with each byte that is not part of a valid UTF-8 sequence replaced
// by U+FFFD, for a title or a palette's name that must be text.
std::string repaired_utf8(std::string_view text);

// True for the characters that a terminal or a text view acts on instead of
// showing, beyond the C0 controls: the C1 controls U+0080 to U+009F (a
// terminal takes U+009B as the start of a control sequence, as it takes
// ESC [), and the bidi embeddings, overrides and isolates U+202A to U+202E
// and U+2066 to U+2069, which make text show in an order other than its own.
inline constexpr bool is_c1_or_bidi_control(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The C1 and bidi controls that `text` holds as UTF-8, each once, in the
// order they first come. Raw bytes 0x80 to 0x9f outside any sequence are
// not among them: they are bytes that are not UTF-8.
std::vector<char32_t> c1_and_bidi_controls(std::string_view text);

// `text` with control bytes, bytes that are not UTF-8, C1 and bidi
// controls, quotes and backslashes escaped for a message: "\r", "\t",
// "\x01", "\xe9", "\u009b", "\u202e".
std::string escape_for_message(std::string_view text);

// `text` (a name, a path) made safe to write on a terminal, and nothing
// more: the C0 controls but tab, DEL, the C1 controls (as UTF-8 "\u009b",
// and as raw bytes 0x80 to 0x9f outside any UTF-8 sequence "\x9b") and the
// bidi controls ("\u202e") are escaped, as escape_for_message() escapes them,
// and so is the backslash ("\\"), so that every escape on the screen is one.
// Everything else stays as it is, tabs, quotes and other bytes that are not
// UTF-8 included: none of them changes what a terminal shows next.
std::string escape_for_terminal(std::string_view text);

// True when `stream` writes to a terminal (isatty on its descriptor).
bool is_terminal(std::FILE* stream);

// The bytes to write for `text` on a stream: escape_for_terminal(text) when
// `terminal` (see is_terminal()), and `text` as it is otherwise, so that
// output sent to a file or a pipe keeps every byte.
std::string text_for_stream(std::string_view text, bool terminal);

// escape_for_message(text) between double quotes.
std::string quoted_for_message(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_UTF8_TEXT_H
