// record_format.cc - picking a format, and the text helpers that the JSON,
// palette and chart formats share; see record_format.h.
#include "record_format.h"

#include <charconv>
#include <cstdio>

namespace tintab {

// Turns a format's name into a value, and that value into the object that writes the records,
// through one maker function per format. The makers are declared here and not in the header, so
// callers reach them only through make_record_format(). The rest are text helpers without shared
// state: a UTF-8 check, JSON escaping, and the spelling of numbers and colours. Text should pass
// the UTF-8 check before it is escaped, because the escaping copies bytes from 0x80 up as they
// are.
std::unique_ptr<RecordFormat> make_list_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<RecordFormat> make_json_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<RecordFormat> make_gpl_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<RecordFormat> make_html_format(const FormatSettings& settings, std::FILE* out);

std::optional<Format> parse_format(std::string_view name) {
  if (name == "list") return Format::list;
  if (name == "html") return Format::html;
  if (name == "gpl") return Format::gpl;
  if (name == "json") return Format::json;
  return std::nullopt;
}

std::unique_ptr<RecordFormat> make_record_format(Format format, const FormatSettings& settings, std::FILE* out) {
  switch (format) {
    case Format::list: return make_list_format(settings, out);
    case Format::html: return make_html_format(settings, out);
    case Format::gpl: return make_gpl_format(settings, out);
    case Format::json: return make_json_format(settings, out);
  }
  // Reached only by a value outside the enumerators.
  return nullptr;
}

// Decodes each sequence to its code point and then checks the range: e2 82 ac starts as 2, becomes
// 0x82 and then 0x20ac, which is at least 0x800 and so passes. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    std::size_t n;
    unsigned least, code;
    if (c < 0x80) {
      ++p;
      // c0 and c1 could only begin overlong forms, and f5 and up would pass U+10FFFF, so they fall
      // through to the refusal.
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      n = 1, least = 0x80, code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2, least = 0x800, code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3, least = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence needs its lead byte and n more; this keeps the loop below from reading past the
    // end.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3f);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return false;
    p += n + 1;
  }
  return true;
}

std::string json_string_body(std::string_view text, bool for_html_script) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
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
    } else if (c < 0x20) {
      escape(c);
    } else if (for_html_script && (c == '<' || c == '>' || c == '&')) {
      // Without this a name holding "</script>" would end the element early.
      escape(c);
    } else if (for_html_script && c == 0xe2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      // U+2028 and U+2029 are e2 80 a8 and e2 80 a9 in UTF-8; the three bytes become one escape,
      // so two more are skipped here and the loop steps over the third.
      escape(text[i + 2] == '\xa8' ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string shortest_number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the length comes from result.ptr; the shortest form of
  // a double takes at most 24 characters.
  return std::string(text, result.ptr);
}

std::string hex_colour(const ColourValue& c) {
  char text[8];
  // The masks hold each part to two digits, so the text fits its 8 bytes with the zero: 255, 0, 10
  // gives #ff000a.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red & 0xff, c.green & 0xff, c.blue & 0xff);
  return text;
}

}  // namespace tintab
