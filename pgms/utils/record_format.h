// record_format.h - the formats tintab-dump writes records in: colour list
// lines (with swatches on a terminal), a JSON array, a GIMP palette and a
// self-contained HTML colour chart. Each lives in a file of its own
// (format_*.cc) behind this one interface.
#ifndef TINTAB_RECORD_FORMAT_H
#define TINTAB_RECORD_FORMAT_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "colour_record.h"

namespace tintab {

enum class Format { list, html, gpl, json };

// "list", "html", "gpl" or "json"; nullopt for anything else.
std::optional<Format> parse_format(std::string_view name);

enum class SwatchDepth;

struct FormatSettings {
  std::string database_name;  // the base name's last part, "colours"
  SwatchDepth swatches;       // for list alone
  bool near = false;          // records come with their difference
};

class RecordFormat {
 public:
  virtual ~RecordFormat() = default;

  // Why this format cannot show a record that a colour list line shows
  // (record_line.h has those rules), or nullptr. Such a record is reported
  // and left out, as every record that cannot be shown is.
  virtual const char* unshowable_reason(std::string_view key) const = 0;

  virtual void begin() = 0;
  // One showable record, with its difference from the --near colour when
  // the settings say `near`; records come in the order they are to be shown.
  virtual void record(std::string_view key, const ColourValue& intensities, double difference) = 0;
  virtual void end() = 0;
};

// The format writing to `out`.
std::unique_ptr<RecordFormat> make_record_format(Format format, const FormatSettings& settings, std::FILE* out);

// Shared by the formats that carry names as UTF-8 text.
bool is_valid_utf8(std::string_view text);
// `text`, valid UTF-8, as the inside of a JSON string: quotes, backslashes
// and control bytes escaped; with `for_html_script`, also <, > and & (and
// U+2028, U+2029), so that the string can stand inside a <script> element.
std::string json_string_body(std::string_view text, bool for_html_script = false);
// The shortest decimal text that reads back as exactly `value`.
std::string shortest_number(double value);
// "#rrggbb", lower case.
std::string hex_colour(const ColourValue& intensities);

}  // namespace tintab

#endif  // TINTAB_RECORD_FORMAT_H
