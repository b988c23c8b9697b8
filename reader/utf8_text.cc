// utf8_text.cc - UTF-8 validity, repair and message escapes; see utf8_text.h.
#include "utf8_text.h"

namespace tintab {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t left = text.size() - at;
  const unsigned c = *p;
  std::size_t n;
  unsigned least, code;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 1, least = 0x80, code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 2, least = 0x800, code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 3, least = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (left <= n) return 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3f);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
  return n + 1;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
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
      ++at;
    } else {
      out.append(text, at, n);
      at += n;
    }
  }
  return out;
}

std::string escape_for_message(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto u = static_cast<unsigned char>(c);
    const std::size_t n = utf8_sequence_length(text, at);
    if (n > 1) {
      out.append(text, at, n);
      at += n;
      continue;
    }
    ++at;
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (n == 0 || is_control_byte(c)) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string quoted_for_message(std::string_view text) {
  std::string out(1, '"');
  out += escape_for_message(text);
  out += '"';
  return out;
}

}  // namespace tintab
