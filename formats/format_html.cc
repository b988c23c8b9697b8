// format_html.cc - records as a colour chart: one self-contained HTML page
// (chart/chart.html with chart.css, colour.js, name_filter.js and chart.js
// inlined) whose script renders a tile per record from a JSON data block,
// filters them by name and names a colour by its nearest records. The page
// carries no date or random id: the same records give the same bytes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "colour_difference.h"
#include "colour_text.h"
#include "format_text.h"
#include "json_text.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab::chart {
extern const std::string_view page;
extern const std::string_view style;
extern const std::string_view colour_script;
extern const std::string_view filter_script;
extern const std::string_view chart_script;
}  // namespace tintab::chart

namespace tintab {
namespace {

// `text` escaped for HTML text and attribute values.
std::string html_escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "&<>\"'";
  static constexpr std::string_view kEntity[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  std::string out;
  for (const char c : text) {
    const std::size_t i = kSpecial.find(c);
    if (i == std::string_view::npos) {
      out += c;
    } else {
      out += kEntity[i];
    }
  }
  return out;
}

// The constants of the sRGB to CIELAB conversion, for the page's script to
// convert the colour a user asks for exactly as the records were.
std::string conversion_json() {
  const SrgbToLabConstants c = srgb_to_lab_constants();
  const auto list = [](const double* values, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      out += shortest_number(values[i]);
    }
    return out + "]";
  };
  return "{\"linear\": " + list(c.linear, 256) + ", \"matrix\": [" + list(c.matrix[0], 3) + ", " + list(c.matrix[1], 3) +
         ", " + list(c.matrix[2], 3) + "], \"white\": " + list(c.white, 3) + "}";
}

class HtmlFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  // The page's block ends each name with a line end.
  const char* unshowable_reason(std::string_view key, const ColourValue&) const override {
    if (!is_valid_utf8(key)) return "its key is not valid UTF-8";
    return key.find('\n') == std::string_view::npos ? nullptr : "its key holds a line end";
  }
  void begin() override {}
  void record(std::string_view key, const ColourValue& c, double) override { records_.push_back({std::string(key), c}); }

  void end() override {
    // The data block, in key byte order whatever order the records came
    // in: {"names": every key, each ended by a line end, "colours": six hex
    // digits a record}. Two strings, not a row a record: the page reads a
    // million records in a tenth of the time, and works out their CIELAB
    // values from the conversion constants, as tintab-dump does.
    std::sort(records_.begin(), records_.end(), [](const Shown& x, const Shown& y) { return x.key < y.key; });
    std::string data = "{\"names\": \"";
    std::string colours;
    colours.reserve(6 * records_.size());
    for (const Shown& r : records_) {
      data += json_string_body(r.key, true);
      data += "\\n";
      colours += hex_colour(r.colour).substr(1);
    }
    data += "\",\n\"colours\": \"" + colours + "\"}";
    const std::string title = html_escape(repaired_utf8(settings_.database_name));
    const std::string conversion = conversion_json();
    // One pass over the template: what goes in for a marker is never read
    // again, so no name can hold a marker that gets replaced.
    const std::string_view page = chart::page;
    std::size_t from = 0;
    for (std::size_t at = page.find("{{"); at != std::string_view::npos; at = page.find("{{", from)) {
      const std::size_t close = page.find("}}", at);
      if (close == std::string_view::npos) break;
      const std::string_view marker = page.substr(at + 2, close - at - 2);
      std::string_view text;
      if (marker == "title") text = title;
      else if (marker == "style") text = chart::style;
      else if (marker == "conversion") text = conversion;
      else if (marker == "colour_script") text = chart::colour_script;
      else if (marker == "filter_script") text = chart::filter_script;
      else if (marker == "chart_script") text = chart::chart_script;
      else if (marker == "data") text = data;
      else text = page.substr(at, close + 2 - at);
      write(page.substr(from, at - from));
      write(text);
      from = close + 2;
    }
    write(page.substr(from));
  }

 private:
  struct Shown {
    std::string key;
    ColourValue colour;
  };

  std::vector<Shown> records_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<HtmlFormat>(settings, out);
}

}  // namespace tintab
