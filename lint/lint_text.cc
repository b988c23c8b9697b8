// lint_text.cc - message escapes for tintab-lint; see lint_text.h.
#include "lint_text.h"

#include "utf8_text.h"

namespace tintab {
namespace {

// The length of the UTF-8 sequence that lead byte `c` starts, or 0 when no
// valid sequence starts with it.
std::size_t sequence_length(unsigned char c) {
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

void append_hex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string lint_escape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) {
        append_hex(out, c);
      } else {
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(c);
    if (n != 0 && i + n <= name.size() && is_valid_utf8(name.substr(i, n))) {
      out.append(name.substr(i, n));
      i += n;
    } else {
      append_hex(out, c);
      ++i;
    }
  }
  return out;
}

std::string lint_quote(std::string_view name) {
  std::string out(1, '"');
  out += lint_escape(name);
  out += '"';
  return out;
}

}  // namespace tintab
