// format_json.cc - records as a JSON array of {"name", "hex", "rgb"}
// objects, with "difference" after --near. Names are UTF-8 text in JSON, so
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
  void record(std::string_view key, const ColourValue& c, double difference) override {
    std::string line = first_ ? "\n  " : ",\n  ";
    first_ = false;
    line += "{\"name\": \"" + json_string_body(key) + "\", \"hex\": \"" + hex_colour(c) + "\", \"rgb\": [" +
            std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + "]";
    if (settings_.near_answers) line += ", \"difference\": " + shortest_number(difference);
    line += "}";
    write(line);
  }
  void end() override { std::fputs(first_ ? "]\n" : "\n]\n", out_); }

 private:
  bool first_ = true;
};

}  // namespace

std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<JsonFormat>(settings, out);
}

}  // namespace tintab
