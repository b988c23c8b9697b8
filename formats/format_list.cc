// format_list.cc - tintab-dump's default format: colour list lines that
// tintab reads back, each after a swatch on a terminal, and after the
// difference and a tab with --near; with --near=-, each line after its
// query as #rrggbb and a tab; on a terminal, names escaped.
#include <cstdio>
#include <string>

#include "colour_text.h"
#include "list_line.h"
#include "output_format.h"
#include "terminal_swatch.h"
#include "utf8_text.h"

namespace tintab {
namespace {

class ListFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  const char* unshowable_reason(std::string_view key, const ColourValue& c) const override {
    return list_line_limit_reason(key, c);
  }
  void begin() override {}
  void query(std::size_t, const ColourValue& c) override { query_ = hex_colour(c) + '\t'; }
  void record(std::string_view key, const ColourValue& c, double difference) override {
    // The line built in one buffer, kept from record to record, and written at once.
    line_.clear();
    if (settings_.near_batch) line_ += query_;
    if (settings_.near_answers) {
      append_difference_text(&line_, difference);
      line_ += '\t';
    }
    if (settings_.swatches != SwatchDepth::none) line_ += swatch(settings_.swatches, c);
    if (settings_.for_terminal) {
      append_colour_list_line(&line_, escape_for_terminal(key), c);
    } else {
      append_colour_list_line(&line_, key, c);
    }
    write(line_);
  }
  void end() override {}

 private:
  std::string query_;  // "#rrggbb\t", the query that the answers are for
  std::string line_;   // the line being written
};

}  // namespace

std::unique_ptr<OutputFormat> make_list_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<ListFormat>(settings, out);
}

}  // namespace tintab
