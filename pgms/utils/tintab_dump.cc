// tintab_dump.cc - prints the records of a colour database.
//
//   tintab-dump [--colour=always|never|auto] BASE [NAME...]
//
// With no NAME, every record is printed, sorted by key bytes, as the line
// "R G B key" that tintab reads back. With names, each one's record is
// printed in the order given, found with tintab's folding. On a terminal
// (or with --colour=always) each line starts with a swatch of the colour.
//
// Exit status: 0 when everything asked for was shown; 1 after a usage
// error, a database that cannot be opened, a missing name, a record that
// cannot be shown faithfully, or a failed write.
#include "tintab_dump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "colour_db.h"
#include "colour_list_reader.h"
#include "colour_scan.h"
#include "owners.h"

namespace tintab {
namespace {

const char kUsage[] = "Usage : tintab-dump  [--colour=always|never|auto] <base> [<name>...] \n";

enum class ColourMode { automatic, always, never };

}  // namespace

const char* unshowable_reason(std::string_view key, std::string_view value, ColourValue* intensities) {
  ColourValue fields;
  if (!decode_colour_value(value.data(), value.size(), &fields)) return "its value is not 6 bytes";
  const int r = intensity_of_field(fields.red), g = intensity_of_field(fields.green),
            b = intensity_of_field(fields.blue);
  if (r < 0 || g < 0 || b < 0) return "its value fields are not multiples of 257";
  if (key.empty()) return "its key is empty";
  if (key.find('\0') != std::string_view::npos) return "its key holds a zero byte";
  if (key.find('\n') != std::string_view::npos) return "its key holds a newline";
  if (colour_key(key) != key) return "its key holds upper-case letters";
  const ColourValue shown{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                          static_cast<std::uint16_t>(b)};
  // Whatever else could go wrong (leading white space, a line too long to be
  // read at once), reading the line back the way tintab does tells exactly.
  const std::string line = colour_list_line(key, shown);
  if (line.size() > kPieceLimit) return "its line would be longer than tintab reads at once";
  const ColourLine back = scan_colour_line(line);
  if (back.kind != LineKind::entry || back.name != key) return "its key starts with white space";
  *intensities = shown;
  return nullptr;
}

std::string colour_list_line(std::string_view key, const ColourValue& intensities) {
  std::string line = std::to_string(intensities.red) + ' ' + std::to_string(intensities.green) + ' ' +
                     std::to_string(intensities.blue) + ' ';
  line.append(key);
  line += '\n';
  return line;
}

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

namespace {

struct Dump {
  const char* program;
  bool swatches;
  int status = 0;

  void show(std::string_view key, const ColourValue& c) {
    if (swatches) std::printf("\x1b[48;2;%d;%d;%dm  \x1b[0m ", c.red, c.green, c.blue);
    const std::string line = colour_list_line(key, c);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }

  void show_record(std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = unshowable_reason(key, value, &c)) {
      std::fprintf(stderr, "%s:  record \"%s\" cannot be shown: %s\n", program, escape_for_message(key).c_str(),
                   why);
      status = 1;
      return;
    }
    show(key, c);
  }
};

}  // namespace

int run_tintab_dump(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "tintab-dump";
  ColourMode mode = ColourMode::automatic;
  std::vector<const char*> operands;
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
    } else if (arg == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else {
      std::fprintf(stderr, "%s:  unknown option \"%s\"\n", program, argv[i]);
      std::printf("%s", kUsage);
      return 1;
    }
  }
  if (operands.empty()) {
    std::printf("%s", kUsage);
    return 1;
  }

  const std::string base = operands[0];
  ColourDatabase db;
  if (!db.open(base)) {
    std::fprintf(stderr, "%s:  unable to open colour database \"%s\" (error %d, %s)\n", program, base.c_str(),
                 db.error_number(), db.error_text().c_str());
    return 1;
  }

  Dump dump{program, mode == ColourMode::always || (mode == ColourMode::automatic && ::isatty(STDOUT_FILENO))};
  if (operands.size() == 1) {
    std::vector<std::pair<std::string, std::string>> records;
    db.for_each_record([&](std::string_view key, std::string_view value) {
      records.emplace_back(key, value);
      return true;
    });
    std::sort(records.begin(), records.end());  // char_traits<char> orders as unsigned bytes
    for (const auto& [key, value] : records) dump.show_record(key, value);
  } else {
    for (std::size_t i = 1; i < operands.size(); ++i) {
      const std::string key = colour_key(operands[i]);
      if (const std::optional<std::string> value = db.fetch(key)) {
        dump.show_record(key, *value);
      } else {
        std::fprintf(stderr, "%s:  no colour \"%s\" in \"%s\"\n", program, escape_for_message(operands[i]).c_str(),
                     base.c_str());
        dump.status = 1;
      }
    }
  }
  db.close();

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    std::fprintf(stderr, "%s:  error writing output (error %d, %s)\n", program, err, errno_text(err));
    return 1;
  }
  return dump.status;
}

}  // namespace tintab
