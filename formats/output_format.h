// output_format.h - the interface that each of tintab-dump's output formats
// implements: colour list lines (with swatches on a terminal), a JSON array,
// a GIMP palette, a self-contained HTML colour chart and web style sheets
// (CSS, SCSS, Tailwind), each in a file of
// its own (format_*.cc), named in one table (format_table.h).
#ifndef TINTAB_OUTPUT_FORMAT_H
#define TINTAB_OUTPUT_FORMAT_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "colour_record.h"
#include "terminal_swatch.h"

namespace tintab {

struct FormatSettings {
  std::string database_name;                  // the base name's last part, "colours"
  SwatchDepth swatches = SwatchDepth::none;   // only formats that paint swatches use it
  bool near_answers = false;                  // records come with their difference
  ColourValue near_target{};                  // from that colour, with `near_answers` (the first one, with near_batch)
  bool near_batch = false;                    // with `near_answers`: the answers of many colours, each after query()
  std::size_t near_queries = 0;               // how many, with near_batch
  // The output is for a terminal's screen: the stream is one, or its lines
  // are painted. The list and palette formats then write each name with
  // escape_for_terminal(); otherwise they keep every byte, so that a list
  // dump builds the very same database again. JSON and HTML escape always.
  bool for_terminal = false;
};

class OutputFormat {
 public:
  virtual ~OutputFormat() = default;

  // Why this format cannot show a record that tintab could have stored
  // (foreign_record_reason() in list_line.h), or nullptr. Such a record is
  // reported and left out, as every record that cannot be shown is.
  virtual const char* unshowable_reason(std::string_view key, const ColourValue& intensities) const = 0;

  virtual void begin() = 0;
  // With the settings' near_batch: the colour whose answers come next (in
  // input order), and its line of the input.
  virtual void query(std::size_t line, const ColourValue& colour) = 0;
  // One showable record, with its difference from the --near colour when
  // the settings say `near_answers`; records come in the order they are to be shown.
  virtual void record(std::string_view key, const ColourValue& intensities, double difference) = 0;
  virtual void end() = 0;
};

// What every format holds: its settings, and the stream it writes to.
class StreamFormat : public OutputFormat {
 public:
  StreamFormat(const FormatSettings& settings, std::FILE* out) : settings_(settings), out_(out) {}

 protected:
  void write(std::string_view text) const { std::fwrite(text.data(), 1, text.size(), out_); }

  const FormatSettings settings_;
  std::FILE* const out_;
};

// Each format's maker, registered in format_table.cc.
std::unique_ptr<OutputFormat> make_list_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_gpl_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings, std::FILE* out);
// Web style sheets (format_css.cc): CSS custom properties, Sass variables
// and a Tailwind CSS theme.
std::unique_ptr<OutputFormat> make_css_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_scss_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_tailwind_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_csv_format(const FormatSettings& settings, std::FILE* out);
std::unique_ptr<OutputFormat> make_ase_format(const FormatSettings& settings, std::FILE* out);

}  // namespace tintab

#endif  // TINTAB_OUTPUT_FORMAT_H
