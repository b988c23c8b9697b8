// tintab_dump.cc - prints the records of a colour database.
//
//   tintab-dump [--format=F] [--colour=always|never|auto] BASE [NAME...]
//   tintab-dump [--format=F] [--colour=always|never|auto] --near=COLOUR [--count=N] BASE
//   tintab-dump --salvage BASE
//
// With no NAME, every record is printed, sorted by key bytes, as the line
// "R G B key" that tintab reads back. With names, each one's record is
// printed in the order given, found with tintab's folding. With --near, the
// N records nearest to COLOUR by CIEDE2000 are printed, nearest first, each
// line the difference, a tab and the record's line. On a terminal (or with
// --colour=always) each record's line starts with a swatch of the colour.
// --format=html, gpl or json writes the same records as a colour chart
// page, a GIMP palette or JSON instead (record_format.h).
// With --salvage, the records that a damaged database still holds are
// rescued from a private copy and printed as the plain dump prints them.
//
// A database that the provider cannot read whole is reported as damaged,
// with what was read before the error, and the status is 1.
//
// Exit status: 0 when everything asked for was shown; 1 after a usage
// error, a database that cannot be opened, a missing name, a record that
// cannot be shown faithfully, or a failed write.
#include "tintab_dump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colour_db.h"
#include "colour_difference.h"
#include "colour_list_reader.h"
#include "colour_scan.h"
#include "owners.h"
#include "record_format.h"
#include "salvage.h"

namespace tintab {
namespace {

const char kUsage[] =
    "Usage : tintab-dump  [--format=list|html|gpl|json] [--colour=always|never|auto] <base> [<name>...] \n"
    "        tintab-dump  [--format=list|html|gpl|json] [--colour=always|never|auto] --near=<colour> [--count=<n>] <base> \n"
    "        tintab-dump  --salvage <base> \n";

constexpr int kDefaultCount = 5;
constexpr int kMostCount = 1000;

// A whole number of 1 to `digits` decimal digits, from `least` to `most`;
// no sign, no blanks. The digit limit keeps it from overflowing.
bool parse_number(std::string_view text, std::size_t digits, int least, int most, int* value) {
  if (text.empty() || text.size() > digits) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return v >= least && v <= most;
}

bool parse_intensity(std::string_view text, int* value) { return parse_number(text, 3, 0, 255, value); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `#rrggbb`, `rrggbb` (hex, any case) or `R,G,B` (decimal, 0 to 255 each).
bool parse_colour(std::string_view text, ColourValue* colour) {
  int v[3];
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    const std::size_t second = text.find(',', comma + 1);
    if (second == std::string_view::npos) return false;
    if (!parse_intensity(text.substr(0, comma), &v[0]) ||
        !parse_intensity(text.substr(comma + 1, second - comma - 1), &v[1]) ||
        !parse_intensity(text.substr(second + 1), &v[2]))
      return false;
  } else {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    for (int i = 0; i < 3; ++i) {
      const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      v[i] = hi * 16 + lo;
    }
  }
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return true;
}

}  // namespace

std::string escape_for_message(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

SwatchDepth swatch_depth(ColourMode mode, bool stdout_is_tty, const char* no_color, const char* term,
                         const char* colorterm) {
  const auto is = [](const char* value, const char* text) { return value != nullptr && std::strcmp(value, text) == 0; };
  if (mode == ColourMode::never) return SwatchDepth::none;
  if (mode == ColourMode::automatic &&
      (!stdout_is_tty || (no_color != nullptr && *no_color != '\0') || is(term, "dumb")))
    return SwatchDepth::none;
  return is(colorterm, "truecolor") || is(colorterm, "24bit") ? SwatchDepth::truecolour : SwatchDepth::palette256;
}

int nearest_palette_colour(int r, int g, int b) {
  // Indexes 16 to 231: a 6x6x6 cube of these levels; 232 to 255: 24 greys,
  // 8, 18, ..., 238. Nearest by distance in CIELAB, which is cheap and
  // close enough to the eye at the palette's spacing.
  static const std::vector<Lab> palette = [] {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    std::vector<Lab> labs;
    for (int i = 16; i < 256; ++i) {
      const int c = i - 16;
      labs.push_back(i < 232 ? srgb8_to_lab(kLevels[c / 36], kLevels[c / 6 % 6], kLevels[c % 6])
                             : srgb8_to_lab(8 + 10 * (i - 232), 8 + 10 * (i - 232), 8 + 10 * (i - 232)));
    }
    return labs;
  }();
  const Lab t = srgb8_to_lab(r, g, b);
  int best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
    const Lab& p = palette[static_cast<std::size_t>(i)];
    const double d = (p.L - t.L) * (p.L - t.L) + (p.a - t.a) * (p.a - t.a) + (p.b - t.b) * (p.b - t.b);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return 16 + best;
}

std::string swatch(SwatchDepth depth, const ColourValue& c) {
  char text[48];
  switch (depth) {
    case SwatchDepth::none:
      return {};
    case SwatchDepth::palette256:
      std::snprintf(text, sizeof text, "\x1b[48;5;%dm  \x1b[0m ", nearest_palette_colour(c.red, c.green, c.blue));
      return text;
    case SwatchDepth::truecolour:
      std::snprintf(text, sizeof text, "\x1b[48;2;%d;%d;%dm  \x1b[0m ", c.red, c.green, c.blue);
      return text;
  }
  return {};
}

namespace {

struct Dump {
  const char* program;
  RecordFormat* format;
  int status = 0;

  // Shows a record that a colour list line shows, unless the format cannot
  // (a key that is not UTF-8 in JSON); true when shown.
  bool show(std::string_view key, const ColourValue& c, double difference = 0.0) {
    if (const char* why = format->unshowable_reason(key)) {
      report_unshowable(key, why);
      return false;
    }
    format->record(key, c, difference);
    return true;
  }

  void report_unshowable(std::string_view key, const char* why) {
    std::fprintf(stderr, "%s:  record \"%s\" cannot be shown: %s\n", program, escape_for_message(key).c_str(), why);
    status = 1;
  }

  // A read the provider cut short: what was shown before it stays, and the
  // status says that it is not all.
  void report_damage(const std::string& base, const ReadStatus& read) {
    std::fprintf(stderr, "%s:  colour database \"%s\" is damaged (%s); %zu record%s read before the error\n", program,
                 escape_for_message(base).c_str(), read.reason.c_str(), read.records_read,
                 read.records_read == 1 ? "" : "s");
    status = 1;
  }

  // Shows a record, or reports why it cannot be shown; true when shown.
  bool show_record(std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = unshowable_reason(key, value, &c)) {
      report_unshowable(key, why);
      return false;
    }
    return show(key, c);
  }
};

// --salvage: every record rescued, as the plain dump prints them, and on
// stderr what was rescued and what was lost.
int run_salvage(Dump& dump, const std::string& base) {
  const Salvage salvage = salvage_database(base);
  const std::string name = escape_for_message(base);
  if (!salvage.failure.empty()) {
    std::fprintf(stderr, "%s:  unable to salvage colour database \"%s\": %s\n", dump.program, name.c_str(),
                 salvage.failure.c_str());
    return 1;
  }
  std::size_t shown = 0;
  for (const auto& [key, value] : salvage.records) shown += dump.show_record(key, value) ? 1 : 0;
  const std::size_t unshown = salvage.records.size() - shown;
  const std::string also =
      unshown == 0 ? std::string() : "; " + std::to_string(unshown) + " more cannot be shown, as reported above";
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    std::fprintf(stderr, "%s:  error writing output (error %d, %s)\n", dump.program, err, errno_text(err));
    return 1;
  }
  if (salvage.whole) {
    std::fprintf(stderr, "%s:  salvaged %zu records from \"%s\", which is whole%s\n", dump.program, shown,
                 name.c_str(), also.c_str());
    return dump.status;
  }
  std::fprintf(stderr,
               "%s:  salvaged %zu records from \"%s\", which is damaged (%s); %zu buckets and %zu records could not "
               "be read%s\n",
               dump.program, shown, name.c_str(), salvage.damage.c_str(), salvage.failed_buckets,
               salvage.failed_records, also.c_str());
  return 1;
}

}  // namespace

int run_tintab_dump(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "tintab-dump";
  const auto usage_error = [&](const std::string& why) {
    std::fprintf(stderr, "%s:  %s\n", program, why.c_str());
    std::printf("%s", kUsage);
    return 1;
  };
  ColourMode mode = ColourMode::automatic;
  std::vector<const char*> operands;
  std::optional<ColourValue> near;
  std::optional<int> count;
  bool salvage = false;
  Format format = Format::list;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--colour=auto" || arg == "--color=auto") {
      mode = ColourMode::automatic;
    } else if (arg == "--colour=always" || arg == "--color=always") {
      mode = ColourMode::always;
    } else if (arg == "--colour=never" || arg == "--color=never") {
      mode = ColourMode::never;
    } else if (arg.starts_with("--near=")) {
      ColourValue c;
      if (!parse_colour(arg.substr(7), &c))
        return usage_error("bad colour \"" + escape_for_message(arg.substr(7)) +
                           "\" for --near: give #rrggbb, rrggbb or R,G,B, each from 0 to 255");
      near = c;
    } else if (arg.starts_with("--count=")) {
      int n;
      if (!parse_number(arg.substr(8), 4, 1, kMostCount, &n))
        return usage_error("bad count \"" + escape_for_message(arg.substr(8)) +
                           "\" for --count: give a whole number from 1 to " + std::to_string(kMostCount));
      count = n;
    } else if (arg.starts_with("--format=")) {
      const std::optional<Format> f = parse_format(arg.substr(9));
      if (!f)
        return usage_error("bad format \"" + escape_for_message(arg.substr(9)) +
                           "\" for --format: give list, html, gpl or json");
      format = *f;
    } else if (arg == "--salvage") {
      salvage = true;
    } else if (arg == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else {
      return usage_error("unknown option \"" + escape_for_message(arg) + "\"");
    }
  }
  if (operands.empty()) {
    std::printf("%s", kUsage);
    return 1;
  }
  if (count && !near) return usage_error("--count goes with --near");
  if (near && operands.size() > 1) return usage_error("--near takes no names");
  if (salvage && (near || count || format != Format::list)) return usage_error("--salvage goes with no other option");
  if (salvage && operands.size() > 1) return usage_error("--salvage takes no names");

  const std::string base = operands[0];
  const std::size_t slash = base.find_last_of('/');
  FormatSettings settings{.database_name = slash == std::string::npos ? base : base.substr(slash + 1),
                          .swatches = format != Format::list ? SwatchDepth::none
                                                              : swatch_depth(mode, ::isatty(STDOUT_FILENO) == 1,
                                                                             std::getenv("NO_COLOR"),
                                                                             std::getenv("TERM"), std::getenv("COLORTERM")),
                          .near = near.has_value()};
  if (salvage) {
    settings.swatches = SwatchDepth::none;
    const std::unique_ptr<RecordFormat> list = make_record_format(Format::list, settings, stdout);
    Dump dump{program, list.get()};
    return run_salvage(dump, base);
  }
  ColourDatabase db;
  if (!db.open(base)) {
    std::fprintf(stderr, "%s:  unable to open colour database \"%s\" (error %d, %s)\n", program, base.c_str(),
                 db.error_number(), db.error_text().c_str());
    return 1;
  }

  const std::unique_ptr<RecordFormat> writer = make_record_format(format, settings, stdout);
  Dump dump{program, writer.get()};
  writer->begin();
  if (near) {
    // Answers from part of the records could be wrong, so a damaged
    // database gives none.
    const NearResult result = db.nearest(*near, static_cast<std::size_t>(count.value_or(kDefaultCount)));
    if (!result.status.ok()) dump.report_damage(base, result.status);
    for (const SkippedRecord& s : result.skipped) dump.report_unshowable(s.key, s.reason);
    for (const NearColour& a : result.answers) dump.show(a.key, a.intensities, a.difference);
  } else if (operands.size() == 1) {
    std::vector<std::pair<std::string, std::string>> records;
    const ReadStatus read = db.for_each_record([&](std::string_view key, std::string_view value) {
      records.emplace_back(key, value);
      return true;
    });
    std::sort(records.begin(), records.end());  // char_traits<char> orders as unsigned bytes
    // A walk that a damaged directory sends through a bucket twice is
    // reported by the library; each record is still shown once.
    const auto same_key = [](const auto& x, const auto& y) { return x.first == y.first; };
    records.erase(std::unique(records.begin(), records.end(), same_key), records.end());
    for (const auto& [key, value] : records) dump.show_record(key, value);
    if (!read.ok()) dump.report_damage(base, read);
  } else {
    std::size_t read = 0;
    for (std::size_t i = 1; i < operands.size(); ++i) {
      const std::string key = colour_key(operands[i]);
      ReadStatus status;
      const std::optional<std::string> value = db.fetch(key, &status);
      if (!status.ok()) {
        status.records_read = read;
        dump.report_damage(base, status);
        break;  // the provider refuses every later read of a damaged file
      }
      if (value) {
        ++read;
        dump.show_record(key, *value);
      } else {
        std::fprintf(stderr, "%s:  no colour \"%s\" in \"%s\"\n", program, escape_for_message(operands[i]).c_str(),
                     base.c_str());
        dump.status = 1;
      }
    }
  }
  db.close();
  writer->end();

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    std::fprintf(stderr, "%s:  error writing output (error %d, %s)\n", program, err, errno_text(err));
    return 1;
  }
  return dump.status;
}

}  // namespace tintab
