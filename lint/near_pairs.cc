// near_pairs.cc - the near-duplicate colour search; see near_pairs.h.
#include "near_pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "colour_difference.h"

namespace tintab {
namespace {

// The factor by which ciede2000_lower_bound() counts the squared a*b*
// distance, over the squared S_C: 1 - sqrt(3)/2 less its margin, rounded down.
constexpr double kRotationFactor = 1.0 - 0.8660254037844387 - 1e-11;
// The slabs of lightness that the colours are filed in.
constexpr double kSlab = 0.25;

long slab_of(double L) { return static_cast<long>(std::floor(L / kSlab)); }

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

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A factor k that bounds the chroma and hue terms of every pair of x with
// a colour whose a* and b* lie within `reach` of x's, as kRotationFactor
// does for every pair: c^2 + h^2 + R_T c h >= k (c^2 + h^2) with
// k = 1 - |R_T| / 2, where R_T = -sin(2 dtheta) R_C. R_C grows with the
// pair's mean C', which is at most (1 + G) <= 1.5 times the mean chroma,
// at most C_x + reach sqrt(2). dtheta = 30 exp(-((h' - 275) / 25)^2)
// degrees at the pair's mean hue h' in a'b'. When x's chroma is more than
// 2 sqrt(2) reach, the other colour's hue lies within asin(sqrt(2) reach /
// C_x) of x's, and stretching a* by 1 + G (1 to 1.5) moves a hue towards
// the b* axis and widens a difference of hue at most 1.5 times; so the mean
// hue lies in an arc around x's, and dtheta is at most its value at the
// arc's point nearest 275 degrees. Otherwise the hue is not bounded, and
// only R_C is.
double rotation_factor_near(double a, double b, double chroma, double reach) {
  if (!(reach < 1e6)) return kRotationFactor;
  const double mean_c = 1.5 * (chroma + reach * 1.4142135623730951);
  const double c7 = pow7(mean_c);
  const double rc = 2.0 * std::sqrt(c7 / (c7 + k25To7));
  double sine = 0.8660254037844387;  // sin(2 dtheta) at most, dtheta at most 30 degrees
  if (chroma > 2.8284271247461903 * reach) {
    const double spread = 1.5 * std::asin(1.4142135623730951 * reach / chroma) / kDegree;
    double h0 = std::atan2(b, a) / kDegree, h1 = std::atan2(b, 1.5 * a) / kDegree;
    if (h0 > h1) std::swap(h0, h1);
    const double lo = h0 - spread, hi = h1 + spread;
    // The arc's nearest approach to 275 degrees, around the circle.
    double nearest = 180.0;
    for (const double target : {275.0 - 720.0, 275.0 - 360.0, 275.0, 275.0 + 360.0}) {
      const double gap = target < lo ? lo - target : target > hi ? target - hi : 0.0;
      nearest = std::min(nearest, gap);
    }
    const double dtheta = 30.0 * std::exp(-(nearest / 25.0) * (nearest / 25.0));
    sine = std::min(sine, std::sin(2.0 * dtheta * kDegree));
  }
  const double rt = rc * sine * (1.0 + 1e-9) + 1e-12;
  return std::max(kRotationFactor, 1.0 - rt / 2.0 - 1e-11);
}

}  // namespace

NearColourIndex::NearColourIndex(const std::vector<ColourValue>& colours, double distance,
                                 const std::vector<std::uint32_t>* ranks)
    : distance_(distance) {
  const std::size_t n = colours.size();
  if (!(distance > 0) || n < 2) return;
  filed_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Lab lab = srgb8_to_lab(colours[i].red, colours[i].green, colours[i].blue);
    filed_[i] = {lab.a, lab.b, lab.L, std::hypot(lab.a, lab.b), static_cast<std::uint32_t>(i),
                 ranks != nullptr ? (*ranks)[i] : 0};
  }
  // A pair closer than `distance` has |dL| / S_L below it, and
  // sqrt(k) |dab| / S_C below it (ciede2000_lower_bound), where
  // S_C <= 1 + 0.03375 (C1 + C2) and C2 <= C1 + |dab|; so |dab| is below
  // distance (1 + 0.0675 C1) / (sqrt(k) - 0.03375 distance), when that
  // divisor is positive: the reach in a* and b* around each colour.
  divisor_ = std::sqrt(kRotationFactor) - 0.03375 * distance;
  bottom_ = top_ = filed_[0].L;
  for (const Filed& f : filed_) {
    bottom_ = std::min(bottom_, f.L);
    top_ = std::max(top_, f.L);
  }
  low_ = slab_of(bottom_);
  high_ = slab_of(top_);
  // Each slab of lightness holds its colours in order of a*, side by side
  // in memory, so that a search reads each slab's span in one sweep.
  std::sort(filed_.begin(), filed_.end(), [](const Filed& x, const Filed& y) {
    const long sx = slab_of(x.L), sy = slab_of(y.L);
    return sx != sy ? sx < sy : x.a != y.a ? x.a < y.a : x.index < y.index;
  });
  slab_at_.assign(static_cast<std::size_t>(high_ - low_ + 2), 0);
  for (const Filed& f : filed_) ++slab_at_[static_cast<std::size_t>(slab_of(f.L) - low_ + 1)];
  for (std::size_t s = 1; s < slab_at_.size(); ++s) slab_at_[s] += slab_at_[s - 1];
  where_.resize(n);
  for (std::size_t p = 0; p < n; ++p) where_[filed_[p].index] = static_cast<std::uint32_t>(p);
}

void NearColourIndex::neighbours(std::size_t i, std::vector<Neighbour>* out, std::uint32_t before) const {
  if (filed_.empty()) return;
  const double distance = distance_;
  const Filed& me = filed_[where_[i]];
  const Lab x{me.L, me.a, me.b};
  const double loose = divisor_ > 0 ? distance * (1.0 + 0.0675 * me.chroma) / divisor_ * (1.0 + 1e-9)
                                    : std::numeric_limits<double>::infinity();
  // Away from blue, or at low chroma, the rotation term is small: a
  // tighter factor for x, and with it a smaller reach.
  const double k = rotation_factor_near(me.a, me.b, me.chroma, loose);
  const double tight_divisor = std::sqrt(k) - 0.03375 * distance;
  const double reach =
      tight_divisor > 0 ? std::min(loose, distance * (1.0 + 0.0675 * me.chroma) / tight_divisor * (1.0 + 1e-9)) : loose;
  // S_L at the pair's mean lightness, which lies between x's lightness and
  // the mean of x and the lightest colour (for a lighter colour) or the
  // darkest (for a darker one), is at most its value at one end of that
  // range, since it grows away from 50 on either side.
  const double own = ciede2000_lightness_weight(x.L);
  const double weight_up = std::max(own, ciede2000_lightness_weight((x.L + top_) / 2.0)) * (1.0 + 1e-9);
  const double weight_down = std::max(own, ciede2000_lightness_weight((x.L + bottom_) / 2.0)) * (1.0 + 1e-9);
  const long first = std::max(low_, slab_of(x.L - distance * weight_down));
  const long last = std::min(high_, slab_of(x.L + distance * weight_up));
  const long middle = slab_of(x.L);
  for (long s = first; s <= last; ++s) {
    // The slab of x holds colours on both sides of it: the looser weight.
    const double weight = s > middle ? weight_up : s < middle ? weight_down : std::max(weight_up, weight_down);
    const double l_reach = distance * weight;
    const auto begin = filed_.begin() + slab_at_[static_cast<std::size_t>(s - low_)];
    const auto end = filed_.begin() + slab_at_[static_cast<std::size_t>(s - low_ + 1)];
    auto it = std::lower_bound(begin, end, x.a - reach, [](const Filed& f, double a) { return f.a < a; });
    for (; it != end && it->a <= x.a + reach; ++it) {
      if (std::fabs(it->b - x.b) > reach) continue;
      const double dl = it->L - x.L;
      if (it->rank >= before || std::fabs(dl) > l_reach || it->index == i) continue;
      // The reader's lower bound with S_L at its largest here, inline: most
      // colours in the span fail it.
      const double da = it->a - x.a, db = it->b - x.b;
      const double sc = 1.0 + 0.03375 * (me.chroma + it->chroma);
      if (dl * dl / (weight * weight) + k * (da * da + db * db) / (sc * sc) >
          distance * distance * (1.0 + 1e-9))
        continue;
      // The bounds and the formula take the pair in the order of its indexes.
      const Lab y{it->L, it->a, it->b};
      const bool mine_first = i < it->index;
      const Lab& p = mine_first ? x : y;
      const Lab& q = mine_first ? y : x;
      const double cp = mine_first ? me.chroma : it->chroma, cq = mine_first ? it->chroma : me.chroma;
      if (ciede2000_lower_bound(p, cp, q, cq) >= distance) continue;
      // Rounding can put the tighter bound a hair above the difference itself.
      if (pair_lower_bound(p, cp, q, cq) >= distance * (1.0 + 1e-9) + 1e-12) continue;
      const double d = ciede2000(p, q);
      if (d < distance) out->push_back({it->index, d});
    }
  }
}

std::vector<NearPair> near_pairs(const std::vector<ColourValue>& colours, double distance) {
  std::vector<NearPair> pairs;
  const NearColourIndex index(colours, distance);
  std::vector<NearColourIndex::Neighbour> found;
  for (std::size_t b = 0; b < colours.size(); ++b) {
    found.clear();
    index.neighbours(b, &found);
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.index < y.index; });
    for (const auto& f : found)
      if (f.index < b) pairs.push_back({f.index, b, f.difference});
  }
  return pairs;
}

}  // namespace tintab
