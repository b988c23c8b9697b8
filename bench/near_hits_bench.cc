// near_hits_bench.cc - the cost of one NearIndex::search_hits() in one
// process, the set-up and the printing left out: the index built over a
// database's records, then the median time a query of REPEATS batches of
// QUERIES seeded random colours, at one answer and at five.
//   near_hits_bench BASE [QUERIES] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "colour_db.h"
#include "list_line.h"
#include "near_index.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: near_hits_bench BASE [QUERIES] [REPEATS]\n");
    return 2;
  }
  const int queries = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 7;
  tintab::ColourDatabase db;
  if (!db.open(argv[1])) {
    std::fprintf(stderr, "near_hits_bench: %s\n", db.error_text().c_str());
    return 1;
  }
  tintab::NearRecords records;
  const tintab::ReadStatus read = db.for_each_record([&](std::string_view key, std::string_view value) {
    tintab::ColourValue c;
    if (tintab::foreign_record_reason(key, value, &c) == nullptr) records.add(key, c);
    return true;
  });
  if (!read.ok() || records.size() == 0) {
    std::fprintf(stderr, "near_hits_bench: %s\n", read.ok() ? "no records" : read.reason.c_str());
    return 1;
  }
  const std::size_t n = records.size();
  const auto start = Clock::now();
  const tintab::NearIndex index(std::move(records));
  const double build = std::chrono::duration<double>(Clock::now() - start).count();
  std::mt19937 random(35);
  std::vector<tintab::Rgb8> targets(static_cast<std::size_t>(queries));
  for (auto& t : targets)
    t = {static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256),
         static_cast<std::uint8_t>(random() % 256)};
  double sink = 0;
  std::printf("%zu records, index built in %.3f s\n", n, build);
  for (const std::size_t count : {std::size_t{1}, std::size_t{5}}) {
    std::vector<double> per_query;
    for (int r = 0; r < repeats; ++r) {
      const auto s = Clock::now();
      for (const auto& t : targets) sink += index.search_hits(t, count).back().difference;
      per_query.push_back(std::chrono::duration<double>(Clock::now() - s).count() / queries * 1e6);
    }
    std::printf("count=%zu: %.2f us a query (median of %d batches of %d; least %.2f)\n", count, median(per_query),
                repeats, queries, *std::min_element(per_query.begin(), per_query.end()));
  }
  return sink < 0 ? 1 : 0;
}
