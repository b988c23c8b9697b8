// swatch.cc - SVG swatches; see swatch.h.
#include "swatch.h"

#include "colour_fields.h"
#include "utf8_text.h"

namespace tintab {

// Builds SVG text by joining fixed markup with a colour's hex form and an optional name. The name
// is the only free text, and it passes through the escaping here before it enters the markup. That
// pass copies valid multi-byte sequences whole and looks for markup characters only among single
// bytes.
std::string xml_text(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0 || (length == 1 && is_control_byte(c))) {
      // A bad byte advances the scan by one, since a length of 0 would loop for ever: "\xff" then
      // "A" gives U+FFFD and then "A".
      out += kReplacement;
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string swatch_svg(const Rgb8& colour, std::optional<std::string_view> name) {
  const std::string fill = hex_text(colour);
  // Only an absent name gives the square; an empty one still gets the wide tile.
  if (!name) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
           "<rect width=\"100\" height=\"100\" fill=\"" + fill + "\"/></svg>\n";
  }
  const std::string text = xml_text(*name);
  const std::string ink = best_contrast(colour) == "black" ? "#000000" : "#ffffff";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"100\" viewBox=\"0 0 240 100\">"
         "<title>" + text + "</title>"
         "<rect width=\"240\" height=\"100\" fill=\"" + fill + "\"/>"
         "<text x=\"12\" y=\"82\" font-family=\"sans-serif\" font-size=\"16\" fill=\"" + ink + "\">" + text +
         "</text><text x=\"12\" y=\"28\" font-family=\"monospace\" font-size=\"13\" fill=\"" + ink + "\">" + fill +
         "</text></svg>\n";
}

}  // namespace tintab
