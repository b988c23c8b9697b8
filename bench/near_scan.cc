// near_scan.cc - the CIEDE2000 nearest record to each colour on standard
// input (#rrggbb, one a line), by a plain scan of every record: the
// reference that bench/near_batch.sh checks answers against. Prints
// "#rrggbb<tab>R G B" a line, the nearest record's intensities.
//   near_scan BASE < QUERIES
#include <cstdio>
#include <string>
#include <vector>

#include "colour_db.h"
#include "colour_difference.h"
#include "list_line.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: near_scan BASE < QUERIES\n");
    return 2;
  }
  tintab::ColourDatabase db;
  if (!db.open(argv[1])) {
    std::fprintf(stderr, "near_scan: %s\n", db.error_text().c_str());
    return 1;
  }
  std::vector<tintab::Lab> labs;
  std::vector<tintab::ColourValue> colours;
  const tintab::ReadStatus read = db.for_each_record([&](std::string_view key, std::string_view value) {
    tintab::ColourValue c;
    if (tintab::foreign_record_reason(key, value, &c) == nullptr) {
      labs.push_back(tintab::srgb8_to_lab(c.red, c.green, c.blue));
      colours.push_back(c);
    }
    return true;
  });
  if (!read.ok() || labs.empty()) {
    std::fprintf(stderr, "near_scan: %s\n", read.ok() ? "no records" : read.reason.c_str());
    return 1;
  }
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    unsigned r, g, b;
    if (std::sscanf(line, "#%2x%2x%2x", &r, &g, &b) != 3) continue;
    const tintab::Lab t = tintab::srgb8_to_lab(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    std::size_t best = 0;
    double least = tintab::ciede2000(t, labs[0]);
    for (std::size_t i = 1; i < labs.size(); ++i) {
      const double d = tintab::ciede2000(t, labs[i]);
      if (d < least) {
        least = d;
        best = i;
      }
    }
    std::printf("#%02x%02x%02x\t%s\n", r, g, b, tintab::intensities_text(colours[best]).c_str());
  }
  return 0;
}
