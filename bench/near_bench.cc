// near_bench.cc - queries per second of ColourDatabase::nearest() in one
// process, against a plain scan that computes CIEDE2000 for every record.
//   near_bench BASE [QUERIES] [REPEATS]
// Prints the time of the first query (which reads the records and works out
// their CIELAB values), then the median rate of REPEATS batches of QUERIES
// random targets (5 answers each), for both ways.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "colour_db.h"
#include "colour_difference.h"
#include "list_line.h"
#include "query_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using tintab::bench::median;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: near_bench BASE [QUERIES] [REPEATS]\n");
    return 2;
  }
  const int queries = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 7;
  tintab::ColourDatabase db;
  if (!db.open(argv[1])) {
    std::fprintf(stderr, "near_bench: %s\n", db.error_text().c_str());
    return 1;
  }
  auto start = Clock::now();
  db.nearest({0, 0, 0}, 5);
  const double first = seconds_since(start);

  // The plain scan's records, with their CIELAB values worked out beforehand too.
  std::vector<tintab::Lab> labs;
  db.for_each_record([&](std::string_view key, std::string_view value) {
    tintab::ColourValue c;
    if (tintab::foreign_record_reason(key, value, &c) == nullptr) labs.push_back(tintab::srgb8_to_lab(c.red, c.green, c.blue));
    return true;
  });

  std::vector<double> indexed_rates, scan_rates;
  double sink = 0;
  for (int r = 0; r < repeats; ++r) {
    const std::vector<tintab::Rgb8> batch = tintab::bench::seeded_colours(queries, static_cast<unsigned>(r + 1));
    start = Clock::now();
    for (const auto& t : batch) sink += db.nearest(t, 5).answers.front().difference;
    indexed_rates.push_back(queries / seconds_since(start));

    start = Clock::now();
    for (const auto& t : batch) {
      const tintab::Lab target = tintab::srgb8_to_lab(t.red, t.green, t.blue);
      std::vector<double> d(labs.size());
      for (std::size_t i = 0; i < labs.size(); ++i) d[i] = tintab::ciede2000(target, labs[i]);
      std::partial_sort(d.begin(), d.begin() + 5, d.end());
      sink += d[0];
    }
    scan_rates.push_back(queries / seconds_since(start));
  }
  std::printf("records %zu, first query (reads and converts them) %.1f ms\n", labs.size(), first * 1e3);
  std::printf("nearest(): %.0f queries/s; plain scan: %.0f queries/s (medians of %d x %d queries, 5 answers each)\n",
              median(indexed_rates), median(scan_rates), repeats, queries);
  return sink < 0 ? 1 : 0;  // keeps the work from being optimised away
}
