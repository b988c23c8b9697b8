// read_css.cc - CSS custom properties, "--kiln-ember: #d63b2b;", wherever
// they are declared (":root { }", "@theme { }", any rule): the name is the
// property without its "--", its escapes undone; the value a hex colour or
// rgb()/rgba() of 0 to 255 each. Comments are passed over. A property whose
// value starts as a colour ("#", "rgb(") but is not one is reported; one
// whose value is no colour at all (a length, a var()) is passed over and
// counted.
#include "colour_text.h"
#include "palette_read.h"
#include "utf8_text.h"

namespace tintab {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with each comment made blanks, its line ends kept, so that
// places keep their lines.
std::string without_comments(std::string_view text) {
  std::string out(text);
  for (std::size_t at = out.find("/*"); at != std::string::npos; at = out.find("/*", at)) {
    const std::size_t end = out.find("*/", at + 2);
    const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
    for (std::size_t i = at; i < stop; ++i)
      if (out[i] != '\n') out[i] = ' ';
    at = stop;
  }
  return out;
}

// A property's name from `at` (after "--") up to the first byte that ends
// an identifier, escapes undone as CSS undoes them: "\" and 1 to 6 hex
// digits (with one white space after) for that code point, or "\" and any
// other byte for the byte itself.
std::string property_name(std::string_view text, std::size_t* at) {
  std::string name;
  while (*at < text.size()) {
    const char c = text[*at];
    if (c == '\\' && *at + 1 < text.size() && text[*at + 1] != '\n') {
      ++*at;
      if (hex_digit(text[*at]) >= 0) {
        char32_t code = 0;
        for (int i = 0; i < 6 && *at < text.size() && hex_digit(text[*at]) >= 0; ++i)
          code = code * 16 + static_cast<char32_t>(hex_digit(text[(*at)++]));
        if (*at < text.size() && is_space(text[*at])) ++*at;
        if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) code = 0xfffd;
        append_utf8(&name, code);
      } else {
        name.push_back(text[(*at)++]);
      }
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (!(u >= 0x80 || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
          (c >= 'A' && c <= 'Z')))
      break;
    name.push_back(c);
    ++*at;
  }
  return name;
}

// A declaration's value, from `at` up to its ";" or the "}" that closes its
// rule, outside brackets and strings; trimmed, "!important" taken off.
std::string_view declaration_value(std::string_view text, std::size_t* at) {
  const std::size_t start = *at;
  int depth = 0;
  char quote = 0;
  for (; *at < text.size(); ++*at) {
    const char c = text[*at];
    if (quote != 0) {
      if (c == '\\') ++*at;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if (depth == 0 && (c == ';' || c == '}')) break;
  }
  std::string_view value = text.substr(start, *at - start);
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (value.ends_with("!important")) {
    value.remove_suffix(10);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  }
  return value;
}

// True when the value starts as a colour would: then it must be one.
bool looks_like_colour(std::string_view value) {
  const std::string start = colour_key(value.substr(0, 5));
  return value.starts_with('#') || start.starts_with("rgb(") || start.starts_with("rgba(");
}

const char* parse_css_colour(std::string_view value, ColourValue* colour) {
  if (value.starts_with('#')) return parse_hex_colour(value, colour);
  std::string text(value);
  const std::string start = colour_key(value.substr(0, 5));
  if (start.starts_with("rgba(")) {
    // rgba(R, G, B, 1) or rgba(R G B / 1): opaque only.
    const std::size_t cut = text.find_last_of(",/");
    if (cut == std::string::npos) return "not a colour that is rgb() of three intensities from 0 to 255";
    std::string alpha = text.substr(cut + 1, text.size() - cut - 2);
    while (!alpha.empty() && is_space(alpha.front())) alpha.erase(0, 1);
    while (!alpha.empty() && is_space(alpha.back())) alpha.pop_back();
    if (alpha != "1" && alpha != "1.0" && alpha != "100%")
      return "a colour with alpha below 1, which a colour list cannot hold";
    text = "rgb(" + text.substr(5, cut - 5) + ")";
  }
  if (!parse_colour(text, colour)) return "not a colour that is rgb() of three intensities from 0 to 255";
  return nullptr;
}

}  // namespace

PaletteContents read_css_palette(std::string_view source) {
  PaletteContents contents;
  const std::string text = without_comments(source);
  std::size_t line = 1, counted_to = 0;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
    // Only at the start of a declaration: after "{", ";" or the start.
    std::size_t before = at;
    while (before > 0 && is_space(text[before - 1])) --before;
    if (before > 0 && text[before - 1] != '{' && text[before - 1] != ';') {
      at += 2;
      continue;
    }
    for (; counted_to < at; ++counted_to)
      if (text[counted_to] == '\n') ++line;
    std::size_t end = at + 2;
    std::string name = property_name(text, &end);
    std::size_t colon = end;
    while (colon < text.size() && is_space(text[colon])) ++colon;
    if (name.empty() || colon >= text.size() || text[colon] != ':') {
      at = end;
      continue;
    }
    ++colon;
    const std::string_view value = declaration_value(text, &colon);
    at = colon;
    if (!looks_like_colour(value)) {
      ++contents.passed_over;
      continue;
    }
    PaletteEntry entry;
    entry.place = {PalettePlace::Kind::line, line};
    entry.name = std::move(name);
    if (const char* why = parse_css_colour(value, &entry.colour))
      entry.problem = "colour " + quoted_for_message(value) + " is " + why;
    contents.entries.push_back(std::move(entry));
  }
  return contents;
}

}  // namespace tintab
