// list_line.cc - colour list lines for records; see list_line.h.
#include "list_line.h"

#include <cstdio>

#include "colour_list_reader.h"
#include "colour_scan.h"

namespace tintab {

const char* foreign_record_reason(std::string_view key, std::string_view value, ColourValue* intensities) {
  ColourValue fields;
  if (!decode_colour_value(value.data(), value.size(), &fields)) return "its value is not 6 bytes";
  const int r = intensity_of_field(fields.red), g = intensity_of_field(fields.green),
            b = intensity_of_field(fields.blue);
  if (r < 0 || g < 0 || b < 0) return "its value fields are not multiples of 257";
  if (key.empty()) return "its key is empty";
  if (key.find('\0') != std::string_view::npos) return "its key holds a zero byte";
  if (key.find('\n') != std::string_view::npos) return "its key holds a newline";
  if (colour_key(key) != key) return "its key holds upper-case letters";
  const ColourValue shown{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                          static_cast<std::uint16_t>(b)};
  // Whatever else could go wrong, scanning the record's line the way tintab
  // does tells exactly.
  const std::string line = colour_list_line(key, shown);
  const ColourLine back = scan_colour_line(line);
  if (back.kind != LineKind::entry || back.name != key) return "its key starts with white space";
  *intensities = shown;
  return nullptr;
}

const char* list_line_limit_reason(std::string_view key, const ColourValue& intensities) {
  const std::size_t digits = std::to_string(intensities.red).size() + std::to_string(intensities.green).size() +
                             std::to_string(intensities.blue).size();
  // "R G B key\n"
  if (digits + 3 + key.size() + 1 > kPieceLimit) return "its line would be longer than tintab reads at once";
  return nullptr;
}

const char* unshowable_reason(std::string_view key, std::string_view value, ColourValue* intensities) {
  ColourValue shown;
  if (const char* why = foreign_record_reason(key, value, &shown)) return why;
  if (const char* why = list_line_limit_reason(key, shown)) return why;
  *intensities = shown;
  return nullptr;
}

const char* list_name_reason(std::string_view name, const ColourValue& intensities) {
  if (name.empty()) return "it is empty";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line end";
  if (name.find('\0') != std::string_view::npos) return "it holds a zero byte";
  if (const char* why = list_line_limit_reason(name, intensities)) return why;
  const std::string line = colour_list_line(name, intensities);
  const ColourLine back = scan_colour_line(line);
  if (back.kind != LineKind::entry || back.name != name) return "it starts with white space";
  return nullptr;
}

std::string colour_list_line(std::string_view key, const ColourValue& intensities) {
  std::string line = intensities_text(intensities);
  line += ' ';
  line.append(key);
  line += '\n';
  return line;
}

std::string intensities_text(const ColourValue& c) {
  return std::to_string(c.red) + ' ' + std::to_string(c.green) + ' ' + std::to_string(c.blue);
}

std::string difference_text(double difference) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", difference);
  return text;
}

}  // namespace tintab
