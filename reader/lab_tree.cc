// lab_tree.cc - the CIELAB k-d tree and its CIEDE2000 bound; see lab_tree.h.
//
// The bound. With kL = kC = kH = 1, CIEDE2000 is
//
//   dE^2 = l^2 + c^2 + h^2 + R_T c h,   l = dL' / S_L, c = dC' / S_C, h = dH' / S_H.
//
// Take a target x (fixed) and any colour y in a box B, and write G for the
// pair's G = 0.5 (1 - sqrt(Cm^7 / (Cm^7 + 25^7))), Cm the mean of the two
// chromas C*ab, and a' = (1 + G) a, C' = hypot(a', b).
//
// 1. The lightness term. dL' = L_y - L_x, so |dL'| >= dl, the gap between
//    L_x and B's range of L. S_L = 1 + 0.015 (m - 50)^2 / sqrt(20 + (m - 50)^2)
//    at the mean lightness m, which lies in [(L_x + L_lo) / 2, (L_x + L_hi) / 2];
//    S_L grows with |m - 50| (d^2 / sqrt(20 + d^2) is increasing in d^2), so
//    it is at most W_L, its value at the end of that range farther from 50.
//    So l^2 >= (dl / W_L)^2.
//
// 2. G. G falls as Cm grows, and Cm lies in [(C_x + C_lo) / 2, (C_x + C_hi) / 2]:
//    so G_min <= G <= G_max with G_min = G((C_x + C_hi) / 2), G_max = G((C_x + C_lo) / 2).
//    Also 0 <= G <= 0.5 always.
//
// 3. The chroma and hue terms together. By the law of cosines,
//    dC'^2 + dH'^2 = C'_x^2 + C'_y^2 - 2 C'_x C'_y cos(dh') is the squared
//    distance between (a'_x, b_x) and (a'_y, b_y), since
//    dH'^2 = 4 C'_x C'_y sin^2(dh' / 2) = 2 C'_x C'_y (1 - cos dh'); where a
//    chroma is 0, dH' = 0 and the distance is |dC'|, so it holds there too.
//    That distance squared is (1 + G)^2 (a_y - a_x)^2 + (b_y - b_x)^2, at
//    least (1 + G_min)^2 da^2 + db^2 with da, db the gaps between a_x, b_x
//    and B's ranges of a*, b*.
//    S_H = 1 + 0.015 C'm T and S_C = 1 + 0.045 C'm, with C'm the mean C';
//    T = 1 - 0.17 cos(..) + 0.24 cos(..) + 0.32 cos(..) - 0.20 cos(..) lies in
//    [0.07, 1.93], so 1 <= S_H <= S_C, and c^2 + h^2 >= (dC'^2 + dH'^2) / S_C^2.
//    C' <= (1 + G) C, so C'm <= M = (1 + G_max) (C_x + C_hi) / 2 and S_C <= 1 + 0.045 M.
//
// 4. The rotation term, which can be negative. R_T = -sin(2 dtheta) R_C with
//    R_C = 2 sqrt(C'm^7 / (C'm^7 + 25^7)) <= R_max = that at M (it grows
//    with C'm), and dtheta = 30 exp(-((h'm - 275) / 25)^2) degrees, in
//    [0, 30], so sin(2 dtheta) lies in [0, sin 60] and grows with dtheta.
//    So |R_T| <= r = R_max s, where s bounds sin(2 dtheta). Since
//    |c h| <= (c^2 + h^2) / 2,
//        c^2 + h^2 + R_T c h >= (1 - r / 2) (c^2 + h^2),
//    and 1 - r / 2 >= 1 - sin 60 > 0. Where C'_x or C'_y is 0, h = 0 and the
//    cross term is 0: the factor is 1.
//    s: always s <= sin 60. Better, where the hues are known: h'_x and h'_y
//    are hues of (a', b) with G in [0, 0.5], so they lie in the arcs that
//    BoundTarget and LabBox hold. When the least arc W that holds both is
//    shorter than 180 degrees, the shorter arc between h'_x and h'_y lies in
//    W, and the formula's mean hue h'm (the midpoint of that shorter arc,
//    taken into [0, 360)) lies in W. Then |h'm - 275| is at least the
//    distance D around the circle from 275 to W, so dtheta <= 30
//    exp(-(D / 25)^2), which is at most its value at floor(D): s is read
//    from a table by whole degrees.
//
// G, R_C and S_L are read from tables rounded the safe way (see tables()).
//
// Together: dE^2 >= (dl / W_L)^2 + (1 - r / 2) ((1 + G_min)^2 da^2 + db^2) / (1 + 0.045 M)^2.
// For one colour y of B, its own |dL'|, |da|, |db| and C_y in place of the
// gaps and of C_hi in M give a bound as sound, and tighter (point_lower_bound).
// The formula is symmetric in its two colours, so the bound holds for
// ciede2000(y, x) too. tests/lab_tree_test.cc checks it against the formula
// over a table of boxes and targets, and fuzz/fuzz_nearest.cc at random.
#include "lab_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>

namespace tintab {
namespace {

constexpr double k25To7 = 6103515625.0;  // 25^7
constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;
constexpr double kSin60 = 0.86602540378443865;

double pow7(double x) {
  const double x2 = x * x;
  return x2 * x2 * x2 * x;
}

double g_of(double mean_chroma) {
  const double c7 = pow7(mean_chroma);
  return 0.5 * (1.0 - std::sqrt(c7 / (c7 + k25To7)));
}

double gap(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; }

double hue_of(double a, double b) {
  const double h = std::atan2(b, a) * kDegrees;
  return h < 0.0 ? h + 360.0 : h;
}

// v, within (-720, 720), taken into [0, 360).
double around(double v) {
  if (v < 0.0) v += 360.0;
  if (v < 0.0) v += 360.0;
  if (v >= 360.0) v -= 360.0;
  if (v >= 360.0) v -= 360.0;
  return v;
}

// sin(2 dtheta) at a whole number of degrees from 275, rounded up a little:
// s for a distance of at least that many degrees.
const std::array<double, 182>& rotation_sines() {
  static const std::array<double, 182> table = [] {
    std::array<double, 182> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double d = static_cast<double>(i) / 25.0;
      const double dtheta = 30.0 * std::exp(-d * d);
      t[i] = std::min(kSin60, std::sin(2.0 * dtheta * kRadians)) * (1.0 + 1e-12) + 1e-15;
    }
    return t;
  }();
  return table;
}

// G, R_C and S_L read from tables at steps of a quarter unit, each rounded
// the safe way: G falls and R_C and S_L grow with their argument, so G is
// read at the step below for a bound above and at the step above for a
// bound below, and R_C and S_L at the step above (S_L kept as 1 / S_L^2,
// rounded down). Past the tables: the bounds G in [0, 0.5] and R_C <= 2,
// and S_L from its formula.
constexpr double kStep = 0.25;
constexpr std::size_t kSteps = 1024;  // to 256 units

struct Tables {
  std::array<double, kSteps + 1> g_up, g_down, rc_up, inverse_sl2_down;
};

Tables make_tables() {
  return [] {
    Tables u{};
    for (std::size_t i = 0; i <= kSteps; ++i) {
      const double x = static_cast<double>(i) * kStep;
      const double g = g_of(x), x7 = pow7(x);
      u.g_up[i] = g * (1.0 + 1e-12) + 1e-15;
      u.g_down[i] = std::max(0.0, g * (1.0 - 1e-12) - 1e-15);
      u.rc_up[i] = 2.0 * std::sqrt(x7 / (x7 + k25To7)) * (1.0 + 1e-12) + 1e-15;
      const double sl_up = ciede2000_lightness_weight(50.0 + x) * (1.0 + 1e-12);
      u.inverse_sl2_down[i] = 1.0 / (sl_up * sl_up) * (1.0 - 1e-12);
    }
    return u;
  }();
}

const Tables kTables = make_tables();
const Tables& tables() { return kTables; }

// The step at or below x >= 0, and the one above it (the step after
// floor: no slower than ceil, and as safe); kSteps past the table.
std::size_t step_below(double x) {
  const double steps = x / kStep;
  return steps >= static_cast<double>(kSteps) ? kSteps : static_cast<std::size_t>(steps);
}
std::size_t step_above(double x) {
  const double steps = x / kStep;
  return steps >= static_cast<double>(kSteps) ? kSteps : static_cast<std::size_t>(steps) + 1;
}

// G at most, for a mean chroma of at least x >= 0.
double g_at_most(double x) { return tables().g_up[step_below(x)]; }
// G at least, for a mean chroma of at most x >= 0.
double g_at_least(double x) {
  const std::size_t i = step_above(x);
  return i >= kSteps ? 0.0 : tables().g_down[i];
}
// R_C at most, for a mean C' of at most x >= 0.
double rc_at_most(double x) {
  const std::size_t i = step_above(x);
  return i >= kSteps ? 2.0 : tables().rc_up[i];
}
// 1 / S_L^2 at least, for mean lightnesses m with |m - 50| at most d >= 0:
// a product with it is a bound still.
double inverse_sl2_at_least(double d) {
  const std::size_t i = step_above(d);
  if (i < kSteps) return tables().inverse_sl2_down[i];
  const double wl = ciede2000_lightness_weight(50.0 + d) * (1.0 + 1e-12);
  return 1.0 / (wl * wl) * (1.0 - 1e-12);
}

// The arc of hue of the rectangle [a_lo, a_hi] x [b_lo, b_hi] in a'b',
// which must not hold the origin: the rectangle lies in an open half-plane,
// so the arc is shorter than 180 degrees and ends at two of its corners.
void rectangle_arc(double a_lo, double a_hi, double b_lo, double b_hi, double* from, double* span) {
  const double middle = hue_of((a_lo + a_hi) / 2.0, (b_lo + b_hi) / 2.0);
  double least = 0.0, most = 0.0;
  // Each corner once: a target's rectangle is a segment (b_lo = b_hi).
  const std::array<double, 2> bs{b_lo, b_hi};
  const std::size_t b_count = b_lo == b_hi ? 1 : 2;
  for (const double a : {a_lo, a_hi}) {
    for (std::size_t k = 0; k < b_count; ++k) {
      const double b = bs[k];
      double d = hue_of(a, b) - middle;
      if (d > 180.0) d -= 360.0;
      else if (d < -180.0) d += 360.0;
      least = std::min(least, d);
      most = std::max(most, d);
    }
  }
  // A little wider than the corners, for the rounding of atan2.
  *from = around(middle + least - 1e-7);
  *span = most - least + 2e-7;
}

// The least arc W that holds a target arc and a box arc, if it is shorter
// than 180 degrees (false otherwise, or where either arc is the whole
// circle).
bool joint_arc(double from1, double span1, double from2, double span2, double* from, double* span) {
  if (span1 >= 360.0 || span2 >= 360.0) return false;
  // The least arc that holds both starts where one of them starts.
  const double d12 = around(from2 - from1), d21 = around(from1 - from2);
  const double w1 = std::max(span1, d12 + span2), w2 = std::max(span2, d21 + span1);
  *from = w1 <= w2 ? from1 : from2;
  *span = std::min(w1, w2);
  return *span < 180.0 - 1e-6;
}

// The sine s of step 4 for the joint arc W (from, span).
double rotation_sine(double from, double span) {
  const double into = around(275.0 - from);
  if (into <= span) return rotation_sines()[0];
  const double distance = std::min(around(from - 275.0), into - span);
  return rotation_sines()[std::min<std::size_t>(181, static_cast<std::size_t>(distance))];
}

// T at most over runs of whole degrees: level j, entry k bounds T over
// [k, k + 2^j] (around the circle), for j up to 8 (256 degrees); level 0 is
// T read every quarter of a degree, plus the most it can rise between two
// readings (its slope is at most (0.17 + 2 0.24 + 3 0.32 + 4 0.20) pi / 180
// < 0.0421 a degree, over at most 0.125 degrees), plus room for the
// rounding of cos. The most over the circle is kept too. Made at the first
// use: 7,200 cosines.
struct HueWeights {
  std::array<std::array<double, 360>, 9> runs;
  double most;
};

const HueWeights& hue_weights() {
  static const HueWeights table = [] {
    HueWeights t{};
    for (std::size_t k = 0; k < 360; ++k) {
      double most = 0.0;
      for (int j = 0; j <= 4; ++j) most = std::max(most, ciede2000_hue_weight(static_cast<double>(k) + j / 4.0));
      t.runs[0][k] = most + 0.0421 * 0.125 + 1e-9;
      t.most = std::max(t.most, t.runs[0][k]);
    }
    for (std::size_t j = 1; j < t.runs.size(); ++j)
      for (std::size_t k = 0; k < 360; ++k)
        t.runs[j][k] = std::max(t.runs[j - 1][k], t.runs[j - 1][(k + (std::size_t{1} << (j - 1))) % 360]);
    return t;
  }();
  return table;
}

}  // namespace

double hue_weight_at_most(const BoxTerms& terms) {
  const HueWeights& t = hue_weights();
  if (terms.hue_span >= 180.0) return t.most;
  // A hair wider, for the rounding of the mean hue.
  double from = terms.hue_from - 1e-6;
  if (from < 0.0) from += 360.0;
  const std::size_t k = std::min<std::size_t>(359, static_cast<std::size_t>(from));
  // The whole degrees [k, k + cells] hold the arc; two runs of 2^j of them
  // cover it.
  const std::size_t cells = static_cast<std::size_t>(from - static_cast<double>(k) + terms.hue_span + 2e-6) + 1;
  const std::size_t j = static_cast<std::size_t>(std::bit_width(cells) - 1);
  return std::max(t.runs[j][k], t.runs[j][(k + cells - (std::size_t{1} << j)) % 360]);
}

namespace {
}  // namespace

LabPoint lab_point(const Lab& lab) { return {lab.L, lab.a, lab.b, std::hypot(lab.a, lab.b)}; }

namespace {

LabBox first_box(const LabPoint& p) { return {p.L, p.L, p.a, p.a, p.b, p.b, p.chroma, p.chroma, 0.0, 360.0}; }

void widen(LabBox* box, const LabPoint& p) {
  box->L_lo = std::min(box->L_lo, p.L);
  box->L_hi = std::max(box->L_hi, p.L);
  box->a_lo = std::min(box->a_lo, p.a);
  box->a_hi = std::max(box->a_hi, p.a);
  box->b_lo = std::min(box->b_lo, p.b);
  box->b_hi = std::max(box->b_hi, p.b);
  box->c_lo = std::min(box->c_lo, p.chroma);
  box->c_hi = std::max(box->c_hi, p.chroma);
}

// The box's arc of hue, once its ranges are known: a' = (1 + G) a with
// 1 + G in [1, 1.5].
void set_arc(LabBox* box) {
  const double a_lo = std::min(box->a_lo, 1.5 * box->a_lo), a_hi = std::max(box->a_hi, 1.5 * box->a_hi);
  box->hue_from = 0.0;
  box->hue_span = 360.0;
  if (!(a_lo <= 0.0 && 0.0 <= a_hi && box->b_lo <= 0.0 && 0.0 <= box->b_hi))
    rectangle_arc(a_lo, a_hi, box->b_lo, box->b_hi, &box->hue_from, &box->hue_span);
}

}  // namespace

LabBox box_of(const LabPoint* first, const LabPoint* last) {
  LabBox box = first_box(*first);
  for (const LabPoint* p = first; p != last; ++p) widen(&box, *p);
  set_arc(&box);
  return box;
}

BoundTarget::BoundTarget(const Lab& lab) : t(lab_point(lab)), hue_from(0.0), hue_span(-1.0) {
  // A target with a' = b = 0 has C' = 0: the cross term is 0 with every colour.
  if (t.a == 0.0 && t.b == 0.0) return;
  const double a_lo = std::min(t.a, 1.5 * t.a), a_hi = std::max(t.a, 1.5 * t.a);
  rectangle_arc(a_lo, a_hi, t.b, t.b, &hue_from, &hue_span);
}

BoxTerms box_lower_bound(const BoundTarget& target, const LabBox& box, double skip2) {
  const LabPoint& t = target.t;
  BoxTerms terms;
  // Step 1.
  const double dl = gap(t.L, box.L_lo, box.L_hi);
  terms.inverse_wl2 =
      inverse_sl2_at_least(std::max(std::fabs((t.L + box.L_lo) / 2.0 - 50.0), std::fabs((t.L + box.L_hi) / 2.0 - 50.0)));
  const double lt2 = dl * dl * terms.inverse_wl2;
  terms.bound2 = lt2;
  if (terms.bound2 > skip2) return terms;  // the lightness alone is enough
  // Steps 2 and 3, and at first step 4 with its least factor, 1 - sin 60.
  const double g_min = g_at_least((t.chroma + box.c_hi) / 2.0), g_max = g_at_most((t.chroma + box.c_lo) / 2.0);
  const double da = gap(t.a, box.a_lo, box.a_hi), db = gap(t.b, box.b_lo, box.b_hi);
  terms.stretch2 = (1.0 + g_min) * (1.0 + g_min);
  terms.sc_slope = 0.045 * (1.0 + g_max) / 2.0;
  const double m = (1.0 + g_max) * (t.chroma + box.c_hi) / 2.0;
  const double sc = 1.0 + 0.045 * m;
  // 1 / S_C^2, a hair low, so that a product with it is a bound still.
  terms.inverse_sc2 = 1.0 / (sc * sc) * (1.0 - 1e-15);
  const double ab = (terms.stretch2 * da * da + db * db) * terms.inverse_sc2;
  terms.rotation = 1.0 - kSin60;
  terms.bound2 = lt2 + terms.rotation * ab;
  if (terms.bound2 > skip2) return terms;
  // Step 4.
  terms.hue_from = 0.0;
  terms.hue_span = 360.0;
  if (target.hue_span < 0.0) {
    terms.rotation = 1.0;
  } else if (joint_arc(target.hue_from, target.hue_span, box.hue_from, box.hue_span, &terms.hue_from, &terms.hue_span)) {
    terms.rotation = 1.0 - rc_at_most(m) * rotation_sine(terms.hue_from, terms.hue_span) / 2.0;
  } else {
    terms.hue_span = 360.0;
    terms.rotation = 1.0 - rc_at_most(m) * kSin60 / 2.0;
  }
  terms.bound2 = lt2 + terms.rotation * ab;
  return terms;
}

// The pair's own terms, with no trigonometry: with G, C' and S_C as the
// formula has them, c = dC' / S_C exactly; |dH'| = sqrt(d'^2 - dC'^2)
// exactly, d' being the a'b' distance (step 3), and S_H <= 1 + 0.015 C'm
// T_W, T_W the most T can be over the arc W of step 4 that holds the mean
// hue h'm (hue_weight_at_most(); over the whole circle where there is no
// such arc, which is below 1.58, not the 1.93 of T's coefficients; where a
// chroma is 0, dH' = 0 and S_H does not matter); and with
// r = 2 (1 - rotation) >= |R_T| (step 4),
// c^2 + h^2 + R_T c h >= c^2 + h^2 - r |c| h, which over h >= h0 is least
// at h0, or at h = r |c| / 2 when that is larger.
double pair_lower_bound2(const BoundTarget& target, const BoxTerms& terms, const LabPoint& y, double hue_weight) {
  const LabPoint& t = target.t;
  const double lt = (y.L - t.L) / ciede2000_lightness_weight((t.L + y.L) / 2.0);
  const double g = g_of((t.chroma + y.chroma) / 2.0);
  const double a1 = (1.0 + g) * t.a, a2 = (1.0 + g) * y.a;
  const double cp1 = std::sqrt(a1 * a1 + t.b * t.b), cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const double dc = cp2 - cp1, da = a2 - a1, db = y.b - t.b;
  const double dh2 = std::max(0.0, da * da + db * db - dc * dc);
  const double mean_cp = (cp1 + cp2) / 2.0;
  const double ct = std::fabs(dc) / (1.0 + 0.045 * mean_cp);
  const double ht = std::sqrt(dh2) / (1.0 + 0.015 * hue_weight * mean_cp);
  const double r = 2.0 * (1.0 - terms.rotation);
  const double q = ht >= r * ct / 2.0 ? ct * ct + ht * ht - r * ct * ht : ct * ct * (1.0 - r * r / 4.0);
  return lt * lt + std::max(0.0, q);
}


LabTree::LabTree(std::vector<LabPoint> points, std::vector<std::uint32_t>* order, std::uint32_t leaf)
    : leaf_(std::clamp<std::uint32_t>(leaf, 1, kLeafMost)) {
  const std::size_t n = points.size();
  std::vector<Filing> filing(n);
  for (std::size_t i = 0; i < n; ++i) filing[i] = filing_of(points[i], static_cast<std::uint32_t>(i));
  {
    std::vector<Filing> scratch(n);
    file(filing.data(), scratch.data(), n);
  }
  if (order != nullptr) {
    order->resize(n);
    for (std::size_t i = 0; i < n; ++i) (*order)[i] = filing[i].index;
  }
  // The points into the tree's order: a gather, whose loads do not wait on
  // one another (following the order's cycles in place would, a cache miss
  // at a time).
  std::vector<LabPoint> filed(n);
  for (std::size_t i = 0; i < n; ++i) filed[i] = points[filing[i].index];
  std::vector<LabPoint>().swap(points);
  points_ = std::move(filed);
  std::vector<Filing>().swap(filing);
  finish_boxes();
}

LabTree::LabTree(std::size_t count, const std::function<LabPoint(std::uint32_t)>& point,
                 std::vector<std::uint32_t>* order, std::uint32_t leaf)
    : leaf_(std::clamp<std::uint32_t>(leaf, 1, kLeafMost)) {
  std::vector<std::uint32_t> own;
  std::vector<std::uint32_t>& o = order != nullptr ? *order : own;
  {
    // The points and the scratch for their splits in one block, just the
    // size of the points' own (two of these take the room of one LabPoint),
    // which the points then take over as it is freed.
    std::vector<Filing> room(2 * count);
    for (std::size_t i = 0; i < count; ++i) room[i] = filing_of(point(static_cast<std::uint32_t>(i)), static_cast<std::uint32_t>(i));
    file(room.data(), room.data() + count, count);
    o.resize(count);
    for (std::size_t i = 0; i < count; ++i) o[i] = room[i].index;
  }
  points_.resize(count);
  for (std::size_t i = 0; i < count; ++i) points_[i] = point(o[i]);
  finish_boxes();
}

void LabTree::sort_leaves(std::vector<std::uint32_t>* key, std::vector<std::uint32_t>* carried) {
  std::array<std::pair<std::uint32_t, std::uint32_t>, kLeafMost> by_key;
  std::array<LabPoint, kLeafMost> point;
  std::array<std::uint32_t, kLeafMost> value;
  for (const Node& node : nodes_) {
    if (node.second != 0) continue;
    const std::uint32_t n = node.end - node.begin;
    for (std::uint32_t k = 0; k < n; ++k) by_key[k] = {(*key)[node.begin + k], k};
    std::sort(by_key.begin(), by_key.begin() + n);
    for (std::uint32_t k = 0; k < n; ++k) point[k] = points_[node.begin + by_key[k].second];
    std::copy(point.begin(), point.begin() + n, points_.begin() + node.begin);
    for (std::uint32_t k = 0; k < n; ++k) value[k] = (*carried)[node.begin + by_key[k].second];
    std::copy(value.begin(), value.begin() + n, carried->begin() + node.begin);
    for (std::uint32_t k = 0; k < n; ++k) (*key)[node.begin + k] = by_key[k].first;
  }
}

LabTree::Filing LabTree::filing_of(const LabPoint& p, std::uint32_t index) {
  // The splits only need a rough order: floats, in half the room.
  return {{static_cast<float>(p.L), static_cast<float>(p.a), static_cast<float>(p.b)}, index};
}

void LabTree::file(Filing* all, Filing* scratch, std::size_t n) {
  if (n == 0) return;
  nodes_.reserve(2 * (n / leaf_ + 1));
  std::array<float, 3> lo = all[0].key, hi = all[0].key;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], all[i].key[k]);
      hi[k] = std::max(hi[k], all[i].key[k]);
    }
  }
  build(all, scratch, all, 0, static_cast<std::uint32_t>(n), lo, hi);
  std::vector<Node>(nodes_).swap(nodes_);
}

// Each node's box, exactly, over the points in the tree's order: a leaf's
// from its points, any other's as the union of its children's, which come
// after it.
void LabTree::finish_boxes() {
  for (std::size_t k = nodes_.size(); k-- > 0;) {
    Node& node = nodes_[k];
    LabBox box;
    if (node.second == 0) {
      box = first_box(points_[node.begin]);
      for (std::uint32_t i = node.begin + 1; i < node.end; ++i) widen(&box, points_[i]);
    } else {
      const LabBox x = nodes_[k + 1].box.unpacked();
      const LabBox y = nodes_[node.second].box.unpacked();
      box = {std::min(x.L_lo, y.L_lo), std::max(x.L_hi, y.L_hi), std::min(x.a_lo, y.a_lo), std::max(x.a_hi, y.a_hi),
             std::min(x.b_lo, y.b_lo), std::max(x.b_hi, y.b_hi), std::min(x.c_lo, y.c_lo), std::max(x.c_hi, y.c_hi),
             0.0,                      360.0};
    }
    set_arc(&box);
    node.box = PackedBox::of(box);
  }
}

LabTree::PackedBox LabTree::PackedBox::of(const LabBox& box) {
  constexpr float kLow = -std::numeric_limits<float>::infinity(), kHigh = std::numeric_limits<float>::infinity();
  const auto down = [](double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, kLow) : f;
  };
  const auto up = [](double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, kHigh) : f;
  };
  PackedBox p{down(box.L_lo), up(box.L_hi), down(box.a_lo), up(box.a_hi), down(box.b_lo),
              up(box.b_hi),   down(box.c_lo), up(box.c_hi), 0.0f, 360.0f};
  if (box.hue_span < 360.0 - 1e-3) {
    // Floats hold a degree to about 3e-5 here.
    double from = box.hue_from - 1e-4;
    if (from < 0.0) from += 360.0;
    p.hue_from = down(from);
    if (p.hue_from < 0.0f) p.hue_from += 360.0f;
    p.hue_span = up(box.hue_span + 2e-4);
  }
  return p;
}

// Puts the points [begin, end) of `all` with the lesser keys on `axis`
// first, and returns where the others start, neither side empty and
// neither less than a quarter of the whole: the split is at the median of
// a sample, made in one pass with no branch on the keys (a median found by
// nth_element costs several times as much, its branches mispredicted), and
// at the true median where the sample's is too far from it.
//   When the sample's split is taken, the points go from `all` into `other`
// (at the same places), and *moved is set.
std::uint32_t LabTree::split_points(Filing* all, Filing* other, std::uint32_t begin, std::uint32_t end,
                                    std::size_t axis, bool* moved) {
  const std::uint32_t size = end - begin;
  constexpr std::uint32_t kSample = 31;
  std::array<float, kSample> sample;
  for (std::uint32_t i = 0; i < kSample; ++i) sample[i] = all[begin + static_cast<std::uint32_t>(std::uint64_t{i} * size / kSample)].key[axis];
  std::nth_element(sample.begin(), sample.begin() + kSample / 2, sample.end());
  const float pivot = sample[kSample / 2];
  Filing* const out = other + begin;
  std::uint32_t low = 0, high = size;
  for (std::uint32_t i = begin; i < end; ++i) {
    const Filing f = all[i];
    out[low] = f;
    out[high - 1] = f;
    const bool less = f.key[axis] < pivot;
    low += less;
    high -= !less;
  }
  if (low >= size / 4 && size - low >= size / 4 && low > 0 && low < size) {
    *moved = true;
    return begin + low;
  }
  *moved = false;
  const std::uint32_t middle = begin + size / 2;
  std::nth_element(all + begin, all + middle, all + end,
                   [axis](const Filing& x, const Filing& y) { return x.key[axis] < y.key[axis]; });
  return middle;
}

// Files the points [begin, end) of `all`, which lie in the cell [lo, hi]
// of L*, a* and b*, under a new node, and returns it. The split is near the
// median of the cell's widest side, a* and b* counting half as much as L*
// (CIEDE2000 divides them by S_C, which is 1 to about 4). The boxes come
// later (finish_boxes).
//   The points are in `all` now, and the splits move them between `all` and
// `other`; each leaf's end up in `home`, which is one of the two.
std::uint32_t LabTree::build(Filing* all, Filing* other, Filing* home, std::uint32_t begin, std::uint32_t end,
                             std::array<float, 3> lo, std::array<float, 3> hi) {
  const std::uint32_t self = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({{}, begin, end, 0});
  if (end - begin <= leaf_) {
    if (all != home) std::copy(all + begin, all + end, home + begin);
    return self;
  }
  const float wl = hi[0] - lo[0], wa = (hi[1] - lo[1]) * 0.5f, wb = (hi[2] - lo[2]) * 0.5f;
  const std::size_t axis = wl >= wa && wl >= wb ? 0 : wa >= wb ? 1 : 2;
  bool moved = false;
  const std::uint32_t middle = split_points(all, other, begin, end, axis, &moved);
  if (moved) std::swap(all, other);
  const float split = all[middle].key[axis];
  std::array<float, 3> left_hi = hi, right_lo = lo;
  left_hi[axis] = split;
  right_lo[axis] = split;
  build(all, other, home, begin, middle, lo, left_hi);
  nodes_[self].second = build(all, other, home, middle, end, right_lo, hi);
  return self;
}

}  // namespace tintab
