// utf8_text.cc - UTF-8 validity, repair and message escapes; see utf8_text.h.
#include "utf8_text.h"

#include <unistd.h>

#include <algorithm>

namespace tintab {

// Text is walked one UTF-8 sequence at a time, and this decoder alone decides what counts as a
// sequence for the validity check, the repair, the search for controls and both escapes. A result
// of 0 makes the validity check fail, while the other loops deal with that single byte and try
// again at the next. Message and terminal escapes share one loop and differ by a flag. `at` must
// be below the text's size, since the first byte is read before any length is checked; the loops
// here keep to that.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t left = text.size() - at;
  const unsigned c = *p;
  std::size_t n;
  unsigned least, code;
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xc2 && c <= 0xdf) {
    // `n` counts the bytes after the first, and `code` starts with the first byte's payload bits:
    // 0xc3 0xa9 starts at 3 and becomes 3 << 6 | 0x29 = 0xe9.
    n = 1, least = 0x80, code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 2, least = 0x800, code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 3, least = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  // `left` includes the first byte, so it must exceed `n`; otherwise the loop below would read
  // past the end of a cut-off sequence.
  if (left <= n) return 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3f);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
  return n + 1;
}

// Picks the shortest form by range: U+20AC becomes 0xe2 0x82 0xac. The value is not checked, so a
// surrogate would give bytes that utf8_sequence_length() rejects.
void append_utf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {  // ASCII, the common case
      ++at;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = utf8_sequence_length(text, at);
    if (n == 0) {
      out += "\xef\xbf\xbd";  // U+FFFD REPLACEMENT CHARACTER
      // Moving on by one byte keeps a good character after a broken start: 0xe2 'A' gives one
      // U+FFFD, then 'A'.
      ++at;
    } else {
      out.append(text, at, n);
      at += n;
    }
  }
  return out;
}

char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (length == 1) return p[0];
  // The mask is 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For length 1 it would lose a bit of
  // ASCII, hence the earlier return.
  char32_t code = p[0] & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) code = code << 6 | (p[i] & 0x3f);
  return code;
}

namespace {

void append_hex_byte(std::string& out, unsigned char u) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[u >> 4];
  out += kHex[u & 15];
}

void append_code_point(std::string& out, char32_t code) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Four digits are enough because the caller passes only C1 and bidi controls, at most U+2069.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
}

// The one escaping loop. A message escapes every byte that is not UTF-8,
// quotes and tabs too; a terminal's text only what a terminal acts on.
std::string escape_text(std::string_view text, bool for_message) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto u = static_cast<unsigned char>(c);
    const std::size_t n = utf8_sequence_length(text, at);
    if (n > 1) {
      const char32_t code = utf8_code_point(text, at, n);
      if (is_c1_or_bidi_control(code)) {
        append_code_point(out, code);
      } else {
        out.append(text, at, n);
      }
      at += n;
      continue;
    }
    // Advanced before the switch, whose cases continue the outer loop directly.
    ++at;
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      // Escaped in both modes, or a name spelling out \x1b would look the same as a real ESC byte.
      case '\\': out += "\\\\"; continue;
      case '\t':
        if (for_message) out += "\\t"; else out += c;
        continue;
      case '"':
        if (for_message) out += "\\\""; else out += c;
        continue;
      default:
        break;
    }
    // A byte that is not UTF-8 and that a terminal could still take for a
    // C1 control: 0x80 to 0x9f, as terminals in their 8-bit modes do.
    const bool raw_c1 = n == 0 && u >= 0x80 && u <= 0x9f;
    // A lone 0xe9 becomes "\xe9" in a message but stays raw for a terminal; a lone 0x9b is escaped
    // in both.
    if (is_control_byte(c) || raw_c1 || (n == 0 && for_message)) {
      append_hex_byte(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<char32_t> c1_and_bidi_controls(std::string_view text) {
  std::vector<char32_t> found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = utf8_sequence_length(text, at);
    if (n == 0) {
      ++at;
      continue;
    }
    const char32_t code = utf8_code_point(text, at, n);
    // The linear search stays short, as only 41 different code points can match.
    if (n > 1 && is_c1_or_bidi_control(code) && std::find(found.begin(), found.end(), code) == found.end())
      found.push_back(code);
    at += n;
  }
  return found;
}

std::string escape_for_message(std::string_view text) { return escape_text(text, true); }

std::string escape_for_terminal(std::string_view text) { return escape_text(text, false); }

// isatty() gives 0 on an error too, so a failed check counts as no terminal.
bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::string text_for_stream(std::string_view text, bool terminal) {
  return terminal ? escape_for_terminal(text) : std::string(text);
}

std::string quoted_for_message(std::string_view text) {
  std::string out(1, '"');
  out += escape_for_message(text);
  out += '"';
  return out;
}

}  // namespace tintab
