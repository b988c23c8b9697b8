// near_pairs.cc - the near-duplicate colour search; see near_pairs.h.
#include "near_pairs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "colour_difference.h"

namespace tintab {

std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance) {
  std::vector<NearPair> pairs;
  if (!(distance > 0) || colours.size() < 2) return pairs;
  const std::size_t n = colours.size();
  std::vector<Lab> lab(n);
  for (std::size_t i = 0; i < n; ++i) lab[i] = srgb8_to_lab(colours[i].red, colours[i].green, colours[i].blue);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return lab[x].L < lab[y].L; });
  std::vector<Lab> sorted(n);
  std::vector<double> chroma(n);
  for (std::size_t k = 0; k < n; ++k) {
    sorted[k] = lab[order[k]];
    chroma[k] = std::hypot(sorted[k].a, sorted[k].b);
  }
  const double top = sorted.back().L;
  for (std::size_t k = 0; k < n; ++k) {
    const Lab& x = sorted[k];
    // Every later colour is at least as light; S_L at their mean lightness,
    // which lies between x.L and (x.L + top) / 2, is at most its value at one
    // end of that range, since it grows away from 50 on either side.
    const double weight =
        std::max(ciede2000_lightness_weight(x.L), ciede2000_lightness_weight((x.L + top) / 2.0)) * (1.0 + 1e-12);
    for (std::size_t m = k + 1; m < n; ++m) {
      const Lab& y = sorted[m];
      if ((y.L - x.L) / weight >= distance) break;
      if (ciede2000_lower_bound(x, chroma[k], y, chroma[m]) >= distance) continue;
      const double d = ciede2000(x, y);
      if (d < distance) {
        const std::size_t a = std::min(order[k], order[m]), b = std::max(order[k], order[m]);
        pairs.push_back({a, b, d});
      }
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const NearPair& p, const NearPair& q) {
    return p.second != q.second ? p.second < q.second : p.first < q.first;
  });
  return pairs;
}

}  // namespace tintab
