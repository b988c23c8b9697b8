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
constexpr double kSlab = 0.25;
// At most this many threads share the search.
constexpr std::size_t kMostThreads = 8;

constexpr double k25To7 = 6103515625.0;  // 25^7
double pow7(double v) {
  const double v2 = v * v;
  return v2 * v2 * v2 * v;
}

// A lower bound of ciede2000(x, y) that, unlike the reader's cheap one,
// works out the pair's own chroma terms, with no trigonometry. With C', S_C
// and R_C as the formula has them, ct = dC' / S_C exactly; the hue term
// |dH'| = sqrt(da'^2 + db^2 - dC'^2) exactly (the chord between the two
// colours in a'b' less the chroma step), over S_H, which is at most
// 1 + 0.015 C' (1 + 0.17 + 0.24 + 0.32 + 0.20) whatever the hue; and the
// rotation term R_T ct ht is at least -r |ct| |ht| with r = R_C sin(60
// degrees). Then ct^2 + ht^2 - r |ct| ht is least at the smallest ht that
// is possible, or at ht = r |ct| / 2 when that is larger.
double pair_lower_bound(const Lab& x, double chroma_x, const Lab& y, double chroma_y) {
  const double lt = ciede2000_lightness_bound(x, y);
  const double mean_c7 = pow7((chroma_x + chroma_y) / 2.0);
  const double g = 0.5 * (1.0 - std::sqrt(mean_c7 / (mean_c7 + k25To7)));
  const double a1 = (1.0 + g) * x.a, a2 = (1.0 + g) * y.a;
  const double cp1 = std::sqrt(a1 * a1 + x.b * x.b), cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const double dc = cp2 - cp1;
  const double da = a2 - a1, db = y.b - x.b;
  const double dh2 = std::max(0.0, da * da + db * db - dc * dc);
  const double mean_cp = (cp1 + cp2) / 2.0;
  const double mean_cp7 = pow7(mean_cp);
  const double r = 2.0 * std::sqrt(mean_cp7 / (mean_cp7 + k25To7)) * 0.8660254037844387;
  const double ct = std::fabs(dc) / (1.0 + 0.045 * mean_cp);
  const double ht = std::sqrt(dh2) / (1.0 + 0.015 * 1.93 * mean_cp);
  const double q = ht >= r * ct / 2.0 ? ct * ct + ht * ht - r * ct * ht : ct * ct * (1.0 - r * r / 4.0);
  return std::sqrt(lt * lt + std::max(0.0, q));
}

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

  // A pair closer than `distance` has |dL| / S_L below it, and
  // sqrt(k) |dab| / S_C below it (ciede2000_lower_bound), where
  // S_C <= 1 + 0.03375 (C1 + C2) and C2 <= C1 + |dab|; so |dab| is below
  // distance (1 + 0.0675 C1) / (sqrt(k) - 0.03375 distance), when that
  // divisor is positive: the reach in a* and b* around each colour.
  const double divisor = std::sqrt(kRotationFactor) - 0.03375 * distance;

  // Each slab of lightness holds its colours in order of a*, side by side
  // in memory, so that the search reads each slab's span in one sweep.
  struct Filed {
    double a, b, L, chroma;
    std::size_t index;
  };
  const auto slab_of = [](double L) { return static_cast<long>(std::floor(L / kSlab)); };
  double bottom = lab[0].L, top = lab[0].L;
  for (const Lab& x : lab) {
    bottom = std::min(bottom, x.L);
    top = std::max(top, x.L);
  }
  const long low = slab_of(bottom), high = slab_of(top);
  std::vector<std::vector<Filed>> slabs(static_cast<std::size_t>(high - low + 1));
  for (std::size_t i = 0; i < n; ++i)
    slabs[static_cast<std::size_t>(slab_of(lab[i].L) - low)].push_back({lab[i].a, lab[i].b, lab[i].L, chroma[i], i});
  for (std::vector<Filed>& slab : slabs)
    std::sort(slab.begin(), slab.end(), [](const Filed& x, const Filed& y) { return x.a < y.a; });

  // A pair is found from its darker colour (or, at equal lightness, from
  // the one given first), so only the slabs from its own up are searched.
  // The colours are shared out among threads, each with pairs of its own.
  const auto search_from = [&](std::size_t i, std::vector<NearPair>& found) {
    const Lab& x = lab[i];
    const double reach = divisor > 0 ? distance * (1.0 + 0.0675 * chroma[i]) / divisor * (1.0 + 1e-9)
                                     : std::numeric_limits<double>::infinity();
    // Every colour found from x is at least as light: S_L at the pair's mean
    // lightness, between x.L and (x.L + top) / 2, is at most its value at
    // one end of that range, since it grows away from 50 on either side.
    const double weight =
        std::max(ciede2000_lightness_weight(x.L), ciede2000_lightness_weight((x.L + top) / 2.0)) * (1.0 + 1e-9);
    const double up_reach = distance * weight;
    const long first = slab_of(x.L);
    const long last = std::min(high, slab_of(x.L + up_reach));
    for (long s = first; s <= last; ++s) {
      const std::vector<Filed>& slab = slabs[static_cast<std::size_t>(s - low)];
      auto it = std::lower_bound(slab.begin(), slab.end(), x.a - reach,
                                 [](const Filed& f, double a) { return f.a < a; });
      for (; it != slab.end() && it->a <= x.a + reach; ++it) {
        if (std::fabs(it->b - x.b) > reach) continue;
        const double dl = it->L - x.L;
        if (dl < 0 || dl > up_reach || (dl == 0 && it->index <= i)) continue;
        // The reader's lower bound with S_L at its largest here, inline: most
        // colours in the span fail it.
        const double da = it->a - x.a, db = it->b - x.b;
        const double sc = 1.0 + 0.03375 * (chroma[i] + it->chroma);
        if (dl * dl / (weight * weight) + kRotationFactor * (da * da + db * db) / (sc * sc) >
            distance * distance * (1.0 + 1e-9))
          continue;
        const std::size_t j = it->index;
        const Lab& y = lab[j];
        if (ciede2000_lower_bound(x, chroma[i], y, it->chroma) >= distance) continue;
        // Rounding can put the tighter bound a hair above the difference itself.
        if (pair_lower_bound(x, chroma[i], y, it->chroma) >= distance * (1.0 + 1e-9) + 1e-12) continue;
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
