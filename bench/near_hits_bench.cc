// near_hits_bench.cc - the cost of one NearIndex::search_hits() in one
// process, the set-up and the printing left out: the index built over a
// database's records, then the median time a query of REPEATS batches of
// QUERIES seeded random colours, at one answer and at five.
//   near_hits_bench BASE [QUERIES] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "colour_db.h"
#include "near_index.h"
#include "query_bench.h"
#include "record_load.h"

namespace {

using Clock = std::chrono::steady_clock;

using tintab::bench::median;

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
  // The records the index holds, as a snapshot's load walks them.
  tintab::LoadedRecords loaded;
  const tintab::ReadStatus read = tintab::load_records(db, false, &loaded);
  tintab::NearRecords& records = loaded.shown;
  if (!read.ok() || records.size() == 0) {
    std::fprintf(stderr, "near_hits_bench: %s\n", read.ok() ? "no records" : read.reason.c_str());
    return 1;
  }
  const std::size_t n = records.size();
  const auto start = Clock::now();
  const tintab::NearIndex index(std::move(records));
  const double build = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<tintab::Rgb8> targets = tintab::bench::seeded_colours(queries, 35);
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
