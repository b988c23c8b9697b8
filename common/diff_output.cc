// diff_output.cc - the list and JSON forms of a difference; see diff_output.h.
#include "diff_output.h"

#include <charconv>

#include "colour_text.h"
#include "json_text.h"
#include "list_line.h"

namespace tintab {
namespace {

void append_json_text(std::string* out, std::string_view text, bool for_html_script) {
  *out += '"';
  *out += json_string_body(text, for_html_script);
  *out += '"';
}

void append_number(std::string* out, unsigned value) {
  char digits[8];
  // to_chars() writes no terminator, so the end pointer gives the length. The buffer takes eight
  // digits; the largest 16-bit intensity, 65535, needs five.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

// "R G B"
void append_intensities(std::string* out, const ColourValue& c) {
  append_number(out, c.red);
  *out += ' ';
  append_number(out, c.green);
  *out += ' ';
  append_number(out, c.blue);
}

}  // namespace

void append_difference_line(const Difference& d, std::string* out) {
  // Indexed by the value of the kind, so the order here must match the enumerators of
  // DifferenceKind, as must kKinds in difference_json().
  static const char kMarks[] = {'+', '-', '>', '~', '='};
  *out += kMarks[static_cast<int>(d.kind)];
  *out += ' ';
  append_intensities(out, d.colour);
  *out += ' ';
  // The mark and `d.colour` are the same for every kind; only the rest of the line differs.
  // Renaming crimson to red at 255 0 0 gives "> 255 0 0 red", a tab, then "from crimson".
  switch (d.kind) {
    case DifferenceKind::added:
    case DifferenceKind::removed: out->append(d.key); break;
    case DifferenceKind::renamed:
      out->append(d.key);
      out->append("\tfrom ");
      out->append(d.old_key);
      break;
    case DifferenceKind::recoloured:
      out->append(d.key);
      out->append("\tfrom ");
      append_intensities(out, d.old_colour);
      out->append(" dE00 ");
      out->append(difference_text(d.difference));
      break;
    case DifferenceKind::respelled:
      // A respelled line shows the two spellings and leaves out the key, which the JSON form still
      // gives as "name".
      out->append(d.spelling);
      out->append("\tfrom ");
      out->append(d.old_spelling);
      break;
  }
  *out += '\n';
}

std::string difference_line(const Difference& d) {
  std::string line;
  append_difference_line(d, &line);
  return line;
}

std::string difference_json(const Difference& d, bool for_html_script) {
  static const char* const kKinds[] = {"added", "removed", "renamed", "recoloured", "respelled"};
  std::string out = "{\"kind\":\"";
  out += kKinds[static_cast<int>(d.kind)];
  out += "\",\"name\":";
  append_json_text(&out, d.key, for_html_script);
  // Each optional member brings its own leading comma, so leaving one out keeps the object well
  // formed.
  if (d.kind == DifferenceKind::renamed) {
    out += ",\"old_name\":";
    append_json_text(&out, d.old_key, for_html_script);
  }
  if (d.kind == DifferenceKind::respelled) {
    out += ",\"spelling\":";
    append_json_text(&out, d.spelling, for_html_script);
    out += ",\"old_spelling\":";
    append_json_text(&out, d.old_spelling, for_html_script);
  }
  // hex_colour() yields only "#" and hex digits, so this goes between quotes without
  // json_string_body().
  out += ",\"colour\":\"" + hex_colour(d.colour) + "\"";
  if (d.kind == DifferenceKind::recoloured)
    out += ",\"old_colour\":\"" + hex_colour(d.old_colour) + "\",\"difference\":" + difference_text(d.difference);
  out += "}";
  return out;
}

// Counts of zero are written too, so the wording keeps its shape: "2 added, 0 removed, 1 renamed,
// 0 recoloured, 97 unchanged" without `spellings`.
std::string diff_summary(const DiffCounts& c, bool spellings) {
  std::string text = std::to_string(c.added) + " added, " + std::to_string(c.removed) + " removed, " +
                     std::to_string(c.renamed) + " renamed, " + std::to_string(c.recoloured) + " recoloured, ";
  if (spellings) text += std::to_string(c.respelled) + " respelled, ";
  return text + std::to_string(c.unchanged) + " unchanged";
}

}  // namespace tintab
