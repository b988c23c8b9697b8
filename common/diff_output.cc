// diff_output.cc - the list and JSON forms of a difference; see diff_output.h.
#include "diff_output.h"

#include "colour_text.h"
#include "json_text.h"
#include "list_line.h"

namespace tintab {
namespace {

std::string json_text(const std::string& text) {
  std::string out(1, '"');
  out += json_string_body(text);
  out += '"';
  return out;
}

}  // namespace

std::string difference_line(const Difference& d) {
  switch (d.kind) {
    case DifferenceKind::added: return "+ " + intensities_text(d.colour) + " " + d.key + "\n";
    case DifferenceKind::removed: return "- " + intensities_text(d.colour) + " " + d.key + "\n";
    case DifferenceKind::renamed: return "> " + intensities_text(d.colour) + " " + d.key + "\tfrom " + d.old_key + "\n";
    case DifferenceKind::recoloured:
      return "~ " + intensities_text(d.colour) + " " + d.key + "\tfrom " + intensities_text(d.old_colour) + " dE00 " + difference_text(d.difference) +
             "\n";
  }
  return {};
}

std::string difference_json(const Difference& d) {
  static const char* const kKinds[] = {"added", "removed", "renamed", "recoloured"};
  std::string out = "{\"kind\":\"";
  out += kKinds[static_cast<int>(d.kind)];
  out += "\",\"name\":" + json_text(d.key);
  if (d.kind == DifferenceKind::renamed) out += ",\"old_name\":" + json_text(d.old_key);
  out += ",\"colour\":\"" + hex_colour(d.colour) + "\"";
  if (d.kind == DifferenceKind::recoloured)
    out += ",\"old_colour\":\"" + hex_colour(d.old_colour) + "\",\"difference\":" + difference_text(d.difference);
  out += "}";
  return out;
}

std::string diff_summary(const DiffCounts& c) {
  return std::to_string(c.added) + " added, " + std::to_string(c.removed) + " removed, " +
         std::to_string(c.renamed) + " renamed, " + std::to_string(c.recoloured) + " recoloured, " +
         std::to_string(c.unchanged) + " unchanged";
}

}  // namespace tintab
