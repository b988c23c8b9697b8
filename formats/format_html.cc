// format_html.cc - records as a colour chart: one self-contained HTML page
// (chart/chart.html with page/page.css, chart.css, colour.js, page/page.js,
// name_filter.js and chart.js inlined) whose script renders a tile per
// record from a JSON data block, filters them by name and names a colour by
// its nearest records (the first colour of a --near=- batch when the page
// opens). The page carries no date or random id: the same records give the
// same bytes.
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
#include "page_template.h"
#include "utf8_text.h"

namespace tintab {
namespace {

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
  void query(std::size_t, const ColourValue&) override {}
  void record(std::string_view key, const ColourValue& c, double) override { records_.push_back({std::string(key), c}); }

  void end() override {
    // The data block, in key byte order whatever order the records came
    // in: {"names": every key, each ended by a line end, "colours": six hex
    // digits a record}. Two strings, not a row a record: the page reads a
    // million records in a tenth of the time, and works out their CIELAB
    // values from the conversion constants, as tintab-dump does.
    std::sort(records_.begin(), records_.end(), [](const Shown& x, const Shown& y) { return x.key < y.key; });
    // Colours of a batch may share an answer: one tile each.
    records_.erase(std::unique(records_.begin(), records_.end(),
                               [](const Shown& x, const Shown& y) { return x.key == y.key; }),
                   records_.end());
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
    // A batch's chart opens on its first colour.
    const std::string near =
        settings_.near_batch && settings_.near_queries > 0 ? " value=\"" + hex_colour(settings_.near_target) + "\"" : "";
    using namespace page_files;
    fill_page(chart_page,
              {{"title", title}, {"page_style", page_style}, {"style", chart_style}, {"conversion", conversion},
               {"colour_script", colour_script}, {"page_script", page_script}, {"filter_script", filter_script},
               {"chart_script", chart_script}, {"data", data}, {"near", near}},
              [this](std::string_view text) { write(text); });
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
