// format_table.cc - the table of formats; see format_table.h.
#include "format_table.h"

namespace tintab {
namespace {

// Order matters: the first entry is the default format, and the lists of names below follow this
// order.
constexpr FormatEntry kFormats[] = {
    {"list", make_list_format, true, true},
    {"html", make_html_format, false, false},
    {"gpl", make_gpl_format, false, false},
    {"json", make_json_format, false, false},
    {"css", make_css_format, false, false},
    {"scss", make_scss_format, false, false},
    {"tailwind", make_tailwind_format, false, false},
    {"csv", make_csv_format, false, false},
    {"ase", make_ase_format, false, false, true},
};

}  // namespace

std::span<const FormatEntry> output_formats() { return kFormats; }

const FormatEntry& default_format() { return kFormats[0]; }

// Gives null for an unknown name; otherwise the pointer is into the static table, so the caller
// must not free it.
const FormatEntry* find_format(std::string_view name) {
  for (const FormatEntry& entry : kFormats)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::string format_names(std::string_view separator) {
  std::string names;
  for (const FormatEntry& entry : kFormats) {
    if (!names.empty()) names += separator;
    names += entry.name;
  }
  return names;
}

std::string format_choice() {
  std::string choice;
  const std::size_t n = std::size(kFormats);
  for (std::size_t i = 0; i < n; ++i) {
    // The last name follows " or " and the middle ones a comma: with nine entries, i = 8 makes the
    // text end in "csv or ase".
    if (i > 0) choice += i + 1 == n ? " or " : ", ";
    choice += kFormats[i].name;
  }
  return choice;
}

}  // namespace tintab
