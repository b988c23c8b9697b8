// query_bench.h - what the in-process nearest-query benches share: seeded
// random target colours, and the median of their timings.
#ifndef TINTAB_QUERY_BENCH_H
#define TINTAB_QUERY_BENCH_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "list_line.h"

namespace tintab::bench {

// `count` random colours from `seed`: the same colours for the same seed.
inline std::vector<Rgb8> seeded_colours(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Rgb8> t;
  for (int i = 0; i < count; ++i)
    t.push_back({static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256),
                 static_cast<std::uint8_t>(random() % 256)});
  return t;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tintab::bench

#endif  // TINTAB_QUERY_BENCH_H
