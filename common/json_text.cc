// json_text.cc - the inside of a JSON string; see json_text.h.
#include "json_text.h"

#include "utf8_text.h"

namespace tintab {

void append_json_string_body(std::string& out, std::string_view text, bool for_html_script) {
  static const char kHex[] = "0123456789abcdef";
  // A printable ASCII byte that needs no escape.
  const auto kept = [for_html_script](unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && !(for_html_script && (c == '<' || c == '>' || c == '&'));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Such bytes in one append; each other one as below.
    std::size_t end = i;
    while (end < text.size() && kept(static_cast<unsigned char>(text[end]))) ++end;
    if (end != i) {
      out.append(text.data() + i, end - i);
      i = end;
      if (i == text.size()) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const auto escape = [&](unsigned code) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
    };
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      escape(c);
    } else if (for_html_script && (c == '<' || c == '>' || c == '&')) {
      escape(c);
    } else if (c >= 0x80) {
      // The C1 and bidi controls as escapes too, so that JSON on a terminal
      // or in an editor shows them instead of acting on them; in a page's
      // script, U+2028 and U+2029 as well, which end a line there.
      const std::size_t n = utf8_sequence_length(text, i);
      const char32_t code = n > 1 ? utf8_code_point(text, i, n) : 0;
      if (is_c1_or_bidi_control(code) || (for_html_script && (code == 0x2028 || code == 0x2029))) {
        escape(code);
        i += n - 1;
      } else {
        out += static_cast<char>(c);
      }
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string json_string_body(std::string_view text, bool for_html_script) {
  std::string out;
  out.reserve(text.size() + 8);
  append_json_string_body(out, text, for_html_script);
  return out;
}

}  // namespace tintab
