// near_pairs.cc - the near-duplicate colour search; see near_pairs.h.
#include "near_pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

#include "colour_difference.h"

namespace tintab {
namespace {

// The factor by which ciede2000_lower_bound() counts the squared a*b*
// distance, over the squared S_C: 1 - sqrt(3)/2 less its margin, rounded down.
constexpr double kRotationFactor = 1.0 - 0.8660254037844387 - 1e-11;
// The slabs of lightness that the colours are filed in.
constexpr double kSlab = 1.0;
// At most this many threads share the search.
constexpr std::size_t kMostThreads = 8;

}  // namespace

std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance) {
  std::vector<NearPair> pairs;
  if (!(distance > 0) || colours.size() < 2) return pairs;
  const std::size_t n = colours.size();
  std::vector<Lab> lab(n);
  std::vector<double> chroma(n);
  for (std::size_t i = 0; i < n; ++i) {
    lab[i] = srgb8_to_lab(colours[i].red, colours[i].green, colours[i].blue);
    chroma[i] = std::hypot(lab[i].a, lab[i].b);
  }

  // A pair closer than `distance` has |dL| / S_L below it, and S_L is at
  // most its value at lightness 0 or 100 (it grows away from 50).
  const double most_weight = std::max(ciede2000_lightness_weight(0.0), ciede2000_lightness_weight(100.0));
  const double lightness_reach = distance * most_weight * (1.0 + 1e-9);
  // And sqrt(k) |dab| / S_C below it (ciede2000_lower_bound), where
  // S_C <= 1 + 0.03375 (C1 + C2) and C2 <= C1 + |dab|; so |dab| is below
  // distance (1 + 0.0675 C1) / (sqrt(k) - 0.03375 distance), when that
  // divisor is positive: the reach in a* and b* around each colour.
  const double divisor = std::sqrt(kRotationFactor) - 0.03375 * distance;

  // Each slab of lightness holds its colours in order of a*.
  const auto slab_of = [](double L) { return static_cast<long>(std::floor(L / kSlab)); };
  long low = slab_of(lab[0].L), high = low;
  for (const Lab& x : lab) {
    low = std::min(low, slab_of(x.L));
    high = std::max(high, slab_of(x.L));
  }
  std::vector<std::vector<std::size_t>> slabs(static_cast<std::size_t>(high - low + 1));
  for (std::size_t i = 0; i < n; ++i) slabs[static_cast<std::size_t>(slab_of(lab[i].L) - low)].push_back(i);
  std::vector<std::vector<double>> slab_a(slabs.size());
  for (std::size_t s = 0; s < slabs.size(); ++s) {
    std::sort(slabs[s].begin(), slabs[s].end(), [&](std::size_t x, std::size_t y) { return lab[x].a < lab[y].a; });
    for (const std::size_t i : slabs[s]) slab_a[s].push_back(lab[i].a);
  }

  // A pair is found from its darker colour (or, at equal lightness, from
  // the one given first), so only the slabs from its own up are searched.
  // The colours are shared out among threads, each with pairs of its own.
  const auto search_from = [&](std::size_t i, std::vector<NearPair>& found) {
    const Lab& x = lab[i];
    const double reach = divisor > 0 ? distance * (1.0 + 0.0675 * chroma[i]) / divisor * (1.0 + 1e-9)
                                     : std::numeric_limits<double>::infinity();
    const long first = slab_of(x.L);
    const long last = std::min(high, slab_of(x.L + lightness_reach));
    for (long s = first; s <= last; ++s) {
      const std::vector<std::size_t>& members = slabs[static_cast<std::size_t>(s - low)];
      const std::vector<double>& as = slab_a[static_cast<std::size_t>(s - low)];
      for (auto k = static_cast<std::size_t>(std::lower_bound(as.begin(), as.end(), x.a - reach) - as.begin());
           k < as.size() && as[k] <= x.a + reach; ++k) {
        const std::size_t j = members[k];
        const Lab& y = lab[j];
        if (y.L < x.L || (y.L == x.L && j <= i)) continue;
        if (std::fabs(y.b - x.b) > reach || y.L - x.L > lightness_reach) continue;
        if (ciede2000_lower_bound(x, chroma[i], y, chroma[j]) >= distance) continue;
        const std::size_t a = std::min(i, j), b = std::max(i, j);
        const double d = ciede2000(lab[a], lab[b]);
        if (d < distance) found.push_back({a, b, d});
      }
    }
  };
  const std::size_t threads =
      n < 2048 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
  std::vector<std::vector<NearPair>> found(threads);
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (std::size_t i = t; i < n; i += threads) search_from(i, found[t]);
      });
    for (std::size_t i = 0; i < n; i += threads) search_from(i, found[0]);
  }  // the workers are joined here
  for (const std::vector<NearPair>& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
  std::sort(pairs.begin(), pairs.end(), [](const NearPair& p, const NearPair& q) {
    return p.second != q.second ? p.second < q.second : p.first < q.first;
  });
  return pairs;
}

}  // namespace tintab
