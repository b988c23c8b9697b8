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
    if (settings_.near_batch) write(query_);
    if (settings_.near_answers) write(difference_text(difference) + '\t');
    if (settings_.for_terminal) {
      write(swatch(settings_.swatches, c) + colour_list_line(escape_for_terminal(key), c));
    } else {
      write(swatch(settings_.swatches, c) + colour_list_line(key, c));
    }
  }
  void end() override {}

 private:
  std::string query_;  // "#rrggbb\t", the query that the answers are for
};

}  // namespace

std::unique_ptr<OutputFormat> make_list_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<ListFormat>(settings, out);
}

}  // namespace tintab
