// format_gpl.cc - records as a GIMP palette (.gpl), which GIMP, Inkscape
// and Krita read: a header, then "R G B<tab>name" a record, each intensity
// right-aligned in 3 columns. A name there is one line of UTF-8 text, and
// escaped when the palette goes to a terminal.
#include <cstdio>
#include <string>

#include "colour_text.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab {
namespace {

class GplFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  const char* unshowable_reason(std::string_view key, const ColourValue&) const override {
    for (const char c : key)
      if (is_control_byte(c)) return "its key holds a control byte, which a palette line cannot hold";
    return is_valid_utf8(key) ? nullptr : "its key is not valid UTF-8";
  }
  void begin() override {
    // The palette's name is one line of text too; a --near palette says
    // what it holds, so that it does not clash with the whole one.
    std::string name;
    for (const char c : repaired_utf8(settings_.database_name))
      name += is_control_byte(c) ? ' ' : c;
    if (settings_.for_terminal) name = escape_for_terminal(name);
    if (settings_.near_batch) {
      name += " near " + std::to_string(settings_.near_queries) + (settings_.near_queries == 1 ? " colour" : " colours");
    } else if (settings_.near_answers) {
      name += " near " + hex_colour(settings_.near_target);
    }
    std::fprintf(out_, "GIMP Palette\nName: %s\nColumns: 16\n#\n", name.c_str());
  }
  void query(std::size_t, const ColourValue&) override {}
  void record(std::string_view key, const ColourValue& c, double) override {
    std::fprintf(out_, "%3d %3d %3d\t", c.red, c.green, c.blue);
    if (settings_.for_terminal) {
      write(escape_for_terminal(key));
    } else {
      write(key);
    }
    std::fputc('\n', out_);
  }
  void end() override {}

};

}  // namespace

std::unique_ptr<OutputFormat> make_gpl_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<GplFormat>(settings, out);
}

}  // namespace tintab
