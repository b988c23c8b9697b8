// format_css.cc - records as web style sheets: CSS custom properties
// (":root { --NAME: #rrggbb; }"), Sass variables ("$NAME: #rrggbb;") and a
// Tailwind CSS v4 theme ("@theme { --color-NAME: #rrggbb; }"), one
// declaration a line. NAME is the key's name of css_name.h: only a to z, 0
// to 9 and "-", so no key can end a declaration, a comment or the block;
// every key can be shown. Each record is written once, in the order the
// records come (key byte order for a whole database, nearest first after
// --near); what else the sheet says is in comments made of numbers and hex
// colours alone.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "colour_text.h"
#include "css_name.h"
#include "output_format.h"

namespace tintab {
namespace {

// How one of the three sheets is written.
struct SheetStyle {
  const char* open;    // before the declarations
  const char* indent;  // before each declaration and comment
  const char* prefix;  // before NAME
  const char* close;   // after the declarations
};

constexpr SheetStyle kCss{":root {\n", "  ", "--", "}\n"};
constexpr SheetStyle kScss{"", "", "$", ""};
constexpr SheetStyle kTailwind{"@theme {\n", "  ", "--color-", "}\n"};

class CssFormat final : public StreamFormat {
 public:
  CssFormat(const FormatSettings& settings, std::FILE* out, const SheetStyle& style)
      : StreamFormat(settings, out), style_(style) {}

  const char* unshowable_reason(std::string_view, const ColourValue&) const override { return nullptr; }
  void begin() override {}
  void query(std::size_t line, const ColourValue& colour) override { entries_.push_back({true, line, {}, colour}); }
  void record(std::string_view key, const ColourValue& colour, double) override {
    entries_.push_back({false, 0, std::string(key), colour});
  }

  // The names depend on every key written, so the sheet is written at the end.
  void end() override {
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    for (const Entry& e : entries_)
      if (!e.is_query && seen.insert(e.key).second) keys.push_back(e.key);
    const std::unordered_map<std::string, std::string> names = css_names(keys);
    if (settings_.near_answers && !settings_.near_batch)
      write("/* The records nearest to " + hex_colour(settings_.near_target) + ", nearest first. */\n");
    write(style_.open);
    seen.clear();
    for (const Entry& e : entries_) {
      if (e.is_query) {
        write(std::string(style_.indent) + "/* line " + std::to_string(e.line) + ": " + hex_colour(e.colour) + " */\n");
      } else if (seen.insert(e.key).second) {
        write(std::string(style_.indent) + style_.prefix + names.at(e.key) + ": " + hex_colour(e.colour) + ";\n");
      }
    }
    write(style_.close);
  }

 private:
  struct Entry {
    bool is_query;       // a --near=- colour, before its answers
    std::size_t line;    // with is_query
    std::string key;     // otherwise
    ColourValue colour;
  };

  const SheetStyle& style_;
  std::vector<Entry> entries_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_css_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<CssFormat>(settings, out, kCss);
}

std::unique_ptr<OutputFormat> make_scss_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<CssFormat>(settings, out, kScss);
}

std::unique_ptr<OutputFormat> make_tailwind_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<CssFormat>(settings, out, kTailwind);
}

}  // namespace tintab
