// lab_tree.h - a k-d tree over CIELAB with a proven lower bound of CIEDE2000
// over each of its boxes: the one index under every nearest-colour search
// (NearIndex, NearColourIndex). Pure computation, no I/O.
#ifndef TINTAB_LAB_TREE_H
#define TINTAB_LAB_TREE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "colour_difference.h"

namespace tintab {

// A colour as the tree files it: its CIELAB values, the very doubles that
// ciede2000() takes, and its chroma hypot(a, b).
struct LabPoint {
  double L, a, b, chroma;
};

LabPoint lab_point(const Lab& lab);

// A box of colours: the ranges of L*, a*, b* and chroma over them, and an
// arc of hue (degrees, from `hue_from` counterclockwise for `hue_span`)
// that holds the hue of (a', b) = ((1 + G) a, b) of every one of them for
// every G in [0, 0.5]. A span of 360 means any hue: the box's a'b'
// rectangle holds or touches a' = b = 0.
struct LabBox {
  double L_lo, L_hi, a_lo, a_hi, b_lo, b_hi, c_lo, c_hi;
  double hue_from, hue_span;
};

// The box of points [first, last), which must not be empty.
LabBox box_of(const LabPoint* first, const LabPoint* last);

// A target's own part of the bound, worked out once a query.
struct BoundTarget {
  LabPoint t;
  double hue_from, hue_span;  // the arc of the target's (a', b) for G in [0, 0.5], as LabBox's
  explicit BoundTarget(const Lab& lab);
};

// What the bound of a box holds for every colour in it, so that each one
// can be bounded on its own more tightly than the box (point_lower_bound).
struct BoxTerms {
  double bound2;        // no colour in the box is nearer the target than its square root
  double inverse_wl2;   // 1 / S_L^2 is at least this over the box
  double rotation;      // 1 - |R_T| / 2 is at least this over the box
  double stretch2;      // (1 + G)^2 is at least this
  double sc_slope;      // S_C <= 1 + sc_slope (C_target + C_colour)
  double inverse_sc2;   // 1 / S_C^2 is at least this over the box
  double hue_from, hue_span;  // an arc that holds the pair's mean hue h'm (a span of 360: any hue)
};

// The square of a lower bound of ciede2000(target, y), and of
// ciede2000(y, target), for every colour y in `box` (its L*, a*, b* and
// chroma in the box's ranges), in `bound2`, with the terms it was made of;
// exact arithmetic assumed (callers compare it with skip_above2()). The
// proof is at its definition. Once a part of the bound is above `skip2`,
// the rest is not worked out: `bound2` is then still a bound, above
// `skip2`, but the other terms are not to be used.
BoxTerms box_lower_bound(const BoundTarget& target, const LabBox& box,
                         double skip2 = std::numeric_limits<double>::infinity());

// The square of the same bound for one colour y of a box whose terms are
// `terms`: y's own lightness, a* and b* distances and chroma in the same
// formula.
// Inline: it is worked out for every colour of every leaf a search reads.
inline double point_lower_bound2(const BoundTarget& target, const BoxTerms& terms, const LabPoint& y) {
  const LabPoint& t = target.t;
  const double dl = y.L - t.L;
  const double da = y.a - t.a, db = y.b - t.b;
  const double sc = 1.0 + terms.sc_slope * (t.chroma + y.chroma);
  return dl * dl * terms.inverse_wl2 + terms.rotation * (terms.stretch2 * da * da + db * db) / (sc * sc);
}

// The square of a looser bound than point_lower_bound2() for the same y,
// with the box's largest S_C in place of the pair's: no division, to be
// worked out first.
inline double box_point_lower_bound2(const BoundTarget& target, const BoxTerms& terms, const LabPoint& y) {
  const LabPoint& t = target.t;
  const double dl = y.L - t.L;
  const double da = y.a - t.a, db = y.b - t.b;
  return dl * dl * terms.inverse_wl2 + terms.rotation * (terms.stretch2 * da * da + db * db) * terms.inverse_sc2;
}

// The square of a tighter bound for one colour y of a box whose terms are
// `terms`, from the pair's own chroma terms: dearer than
// point_lower_bound2() and far cheaper than the formula, for the colours
// that pass the first. `hue_weight` is hue_weight_at_most(terms) (or any
// larger value).
double pair_lower_bound2(const BoundTarget& target, const BoxTerms& terms, const LabPoint& y, double hue_weight);

// The most the formula's T can be at a mean hue in the arc of `terms`,
// for pair_lower_bound2(): worked out once a box, where a pair bound is
// wanted at all.
double hue_weight_at_most(const BoxTerms& terms);

// The square of the least bound past which a search may skip a box or a
// colour when it wants every difference up to `cut`: the cut widened for
// rounding, which moves a bound or a difference far less. Infinite for an
// infinite cut.
inline double skip_above2(double cut) {
  const double wide = cut + 1e-9 * (1.0 + cut);
  return wide * wide;
}

class LabTree {
 public:
  // The most points a leaf holds, unless the tree is built with fewer
  // (`leaf`, at most kLeafMost): a search for a few nearest reads fewer
  // points with kLeaf, one for all within a distance fewer boxes with more.
  static constexpr std::uint32_t kLeaf = 64;
  static constexpr std::uint32_t kLeafMost = 256;

  // Files `points`, reordering them; `order` (when given) gets, for each
  // point in the tree's order, its place in `points` as given.
  LabTree(std::vector<LabPoint> points, std::vector<std::uint32_t>* order, std::uint32_t leaf = kLeaf);
  // The same over `count` points that point(i) gives, asked twice for each
  // (first for the splits, then for the tree's own copy): for callers that
  // do not keep a copy of their own, so that the tree's is the only one.
  LabTree(std::size_t count, const std::function<LabPoint(std::uint32_t)>& point, std::vector<std::uint32_t>* order,
          std::uint32_t leaf = kLeaf);
  LabTree() = default;

  const std::vector<LabPoint>& points() const { return points_; }
  std::size_t size() const { return points_.size(); }
  std::size_t node_count() const { return nodes_.size(); }

  // Puts the points of each leaf in the order of `key` (a number for each
  // point, in the tree's order), the lesser first, ties as they were; `key`
  // and `carried` (one value a point too) are reordered with them. The
  // boxes stay as they are: each leaf holds the same points.
  void sort_leaves(std::vector<std::uint32_t>* key, std::vector<std::uint32_t>* carried);

  // Calls leaf(begin, end, terms) for the points [begin, end) of each leaf
  // whose box's squared bound is at most skip_above2(cut()), nearer boxes
  // first; cut() is asked again before each box, so a search that narrows
  // as it finds answers skips more.
  template <class Cut, class Leaf>
  void search(const BoundTarget& target, Cut cut, Leaf leaf) const;

 private:
  // A LabBox in floats, each range rounded outwards and the arc widened:
  // half the room, and it still holds every point under the node.
  struct PackedBox {
    float L_lo, L_hi, a_lo, a_hi, b_lo, b_hi, c_lo, c_hi, hue_from, hue_span;
    static PackedBox of(const LabBox& box);
    LabBox unpacked() const {
      return {L_lo, L_hi, a_lo, a_hi, b_lo, b_hi, c_lo, c_hi, hue_from, hue_span};
    }
    // The square of box_point_lower_bound2()'s bound for every colour of
    // this box, from its gaps to p, with the terms of a box that holds it.
    double gap_bound2(const LabPoint& p, const BoxTerms& terms) const {
      const auto gap = [](double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; };
      const double l = gap(p.L, L_lo, L_hi), a = gap(p.a, a_lo, a_hi), b = gap(p.b, b_lo, b_hi);
      return l * l * terms.inverse_wl2 + terms.rotation * (terms.stretch2 * a * a + b * b) * terms.inverse_sc2;
    }
    // The squared distance in L*, a*, b* from p to the box: an order, not a bound.
    double gap2(const LabPoint& p) const {
      const auto gap = [](double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; };
      const double l = gap(p.L, L_lo, L_hi), a = gap(p.a, a_lo, a_hi), b = gap(p.b, b_lo, b_hi);
      return l * l + a * a + b * b;
    }
  };
  struct Node {
    PackedBox box;
    std::uint32_t begin, end;
    std::uint32_t second;  // the second child (the first is the next node); 0 for a leaf
  };
  struct Filing {
    std::array<float, 3> key;  // L*, a*, b*, rounded
    std::uint32_t index;       // in points_ as given
  };
  static Filing filing_of(const LabPoint& p, std::uint32_t index);
  // Builds the nodes over the points `all` (with room for as many in
  // `scratch`), leaving them in the tree's order.
  void file(Filing* all, Filing* scratch, std::size_t n);
  void finish_boxes();
  std::uint32_t build(Filing* all, Filing* other, Filing* home, std::uint32_t begin, std::uint32_t end,
                      std::array<float, 3> lo, std::array<float, 3> hi);
  std::uint32_t split_points(Filing* all, Filing* other, std::uint32_t begin, std::uint32_t end, std::size_t axis,
                             bool* moved);

  std::uint32_t leaf_ = kLeaf;
  std::vector<LabPoint> points_;
  std::vector<Node> nodes_;
};

template <class Cut, class Leaf>
void LabTree::search(const BoundTarget& target, Cut cut, Leaf leaf) const {
  if (nodes_.empty()) return;
  // A pending node's bound is worked out when it is pushed, or, while the
  // cut is infinite and a bound could skip nothing, when it is read (by
  // then the cut may be finite, and the bound can stop early).
  struct Pending {
    std::uint32_t node;
    bool bounded;
    BoxTerms terms;
  };
  // At most one a level and one more: each split leaves at least a quarter
  // on either side, so the tree is at most 68 levels deep.
  Pending stack[72];
  std::size_t depth = 0;
  stack[depth++] = {0, false, {}};
  while (depth > 0) {
    // Read in place: its slot is written again only by the pushes below,
    // once it is no longer read.
    Pending& p = stack[--depth];
    const double skip = skip_above2(cut());
    const Node& node = nodes_[p.node];
    const bool unbounded = skip == std::numeric_limits<double>::infinity();
    if (!p.bounded && !(unbounded && node.second != 0)) {
      p.terms = box_lower_bound(target, node.box.unpacked(), skip);
      p.bounded = true;
    }
    if (p.bounded && p.terms.bound2 > skip) continue;
    if (node.second == 0) {
      leaf(node.begin, node.end, p.terms);
      continue;
    }
    const std::uint32_t first = p.node + 1, second = node.second;
    if (unbounded) {
      // The nearer by the plain gap to the box in L*, a*, b* goes on top.
      const bool first_nearer = nodes_[first].box.gap2(target.t) <= nodes_[second].box.gap2(target.t);
      stack[depth++] = {first_nearer ? second : first, false, {}};
      stack[depth++] = {first_nearer ? first : second, false, {}};
      continue;
    }
    // A child's colours are the parent's: the parent's terms over the
    // child's gaps bound them too, and skip a child for a few products.
    const auto child = [&](std::uint32_t k) {
      const PackedBox& box = nodes_[k].box;
      if (box.gap_bound2(target.t, p.terms) > skip) {
        BoxTerms skipped{};
        skipped.bound2 = std::numeric_limits<double>::infinity();
        return skipped;
      }
      return box_lower_bound(target, box.unpacked(), skip);
    };
    const BoxTerms t1 = child(first);
    const BoxTerms t2 = child(second);
    // The nearer goes on top, to be read first.
    const bool first_nearer = t1.bound2 <= t2.bound2;
    const BoxTerms& near = first_nearer ? t1 : t2;
    const BoxTerms& far = first_nearer ? t2 : t1;
    if (far.bound2 <= skip) stack[depth++] = {first_nearer ? second : first, true, far};
    if (near.bound2 <= skip) stack[depth++] = {first_nearer ? first : second, true, near};
  }
}

}  // namespace tintab

#endif  // TINTAB_LAB_TREE_H
