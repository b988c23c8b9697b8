// format_csv.cc - records as comma-separated values (RFC 4180, csv_text.h):
// the header "name,hex,red,green,blue", then a record a line, CR LF line
// ends; after --near, a "difference" column; after --near=-, "query" and
// "line" columns first, each answer on a line of its own. tintab-import
// reads it back into the same records. A name keeps every byte; on a
// terminal's screen it is escaped, and the lines end in LF alone.
#include <cstdio>
#include <string>

#include "colour_text.h"
#include "csv_text.h"
#include "format_text.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab {
namespace {

class CsvFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  const char* unshowable_reason(std::string_view, const ColourValue&) const override { return nullptr; }
  void begin() override {
    std::string header = settings_.near_batch ? "query,line," : "";
    header += "name,hex,red,green,blue";
    if (settings_.near_answers) header += ",difference";
    header += line_end();
    write(header);
  }
  void query(std::size_t line, const ColourValue& c) override {
    query_ = hex_colour(c);
    query_ += ',';
    query_ += std::to_string(line);
    query_ += ',';
  }
  void record(std::string_view key, const ColourValue& c, double difference) override {
    std::string line = settings_.near_batch ? query_ : "";
    line += csv_field(settings_.for_terminal ? escape_for_terminal(key) : std::string(key));
    for (const std::string& column :
         {hex_colour(c), std::to_string(c.red), std::to_string(c.green), std::to_string(c.blue)}) {
      line += ',';
      line += column;
    }
    if (settings_.near_answers) {
      line += ',';
      line += shortest_number(difference);
    }
    line += line_end();
    write(line);
  }
  void end() override {}

 private:
  // CR LF, but for a terminal's screen, whose own line ends would show a CR.
  const char* line_end() const { return settings_.for_terminal ? "\n" : "\r\n"; }

  std::string query_;  // the query's columns, with near_batch
};

}  // namespace

std::unique_ptr<OutputFormat> make_csv_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<CsvFormat>(settings, out);
}

}  // namespace tintab
