// format_json.cc - records as a JSON array of {"name", "hex", "rgb"}
// objects, with "difference" after --near; with --near=-, an array of
// {"query", "line", "answers"} objects, the answers as --near writes them. Names are UTF-8 text in JSON, so
// a key that is not valid UTF-8 cannot be shown in it.
#include <cstdio>
#include <string>

#include "colour_text.h"
#include "format_text.h"
#include "json_text.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab {
namespace {

class JsonFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  const char* unshowable_reason(std::string_view key, const ColourValue&) const override {
    return is_valid_utf8(key) ? nullptr : "its key is not valid UTF-8";
  }
  void begin() override { std::fputs("[", out_); }
  void query(std::size_t line, const ColourValue& c) override {
    close_query();
    write(std::string(first_query_ ? "\n" : ",\n") + "  {\"query\": \"" + hex_colour(c) + "\", \"line\": " +
          std::to_string(line) + ", \"answers\": [");
    first_query_ = false;
    in_query_ = true;
    first_ = true;
  }
  void record(std::string_view key, const ColourValue& c, double difference) override {
    std::string line = first_ ? "\n  " : ",\n  ";
    if (in_query_) line += "  ";
    first_ = false;
    line += "{\"name\": \"" + json_string_body(key) + "\", \"hex\": \"" + hex_colour(c) + "\", \"rgb\": [" +
            std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + "]";
    if (settings_.near_answers) line += ", \"difference\": " + shortest_number(difference);
    line += "}";
    write(line);
  }
  void end() override {
    if (settings_.near_batch) {
      close_query();
      std::fputs(first_query_ ? "]\n" : "\n]\n", out_);
      return;
    }
    std::fputs(first_ ? "]\n" : "\n]\n", out_);
  }

 private:
  // Ends the answers of the query before, if there is one.
  void close_query() {
    if (in_query_) std::fputs(first_ ? "]}" : "\n  ]}", out_);
    in_query_ = false;
  }

  bool first_ = true;         // no record yet (in this query's answers, with near_batch)
  bool first_query_ = true;   // no query yet
  bool in_query_ = false;     // a query's answers are open
};

}  // namespace

std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<JsonFormat>(settings, out);
}

}  // namespace tintab
