// near_index.cc - the nearest-colour searches over the CIELAB tree; see near_index.h.
#include "near_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tintab {
namespace {
// Differences this close count as equal.
constexpr double kTie = 1e-9;
// The most colours a leaf of NearIndex's tree holds (its tree's default).
constexpr std::size_t kLeafMost = LabTree::kLeaf;
// A search for all within a distance reads fewer boxes with larger leaves.
constexpr std::uint32_t kPairLeaf = LabTree::kLeafMost;
// How far past the last answer the search still looks, so that every record
// that could tie with it is found.
constexpr double kSlack = 1e-6;

// Orders answers nearest first; a run of differences each within kTie of
// the one before counts as one difference, and goes in key byte order.
void order_answers(std::vector<std::pair<double, std::size_t>>& found, const NearIndex& index) {
  const auto key_of = [&](const std::pair<double, std::size_t>& f) { return index.key(f.second); };
  std::sort(found.begin(), found.end(), [&](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : key_of(x) < key_of(y);
  });
  for (std::size_t i = 0; i < found.size();) {
    std::size_t j = i + 1;
    while (j < found.size() && found[j].first - found[j - 1].first <= kTie) ++j;
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(i), found.begin() + static_cast<std::ptrdiff_t>(j),
              [&](const auto& x, const auto& y) { return key_of(x) < key_of(y); });
    i = j;
  }
}

}  // namespace

NearIndex::NearIndex(NearRecords records) {
  const std::size_t n = records.size();
  std::vector<LabPoint> points(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ColourValue& c = records.colours[i];
    points[i] = lab_point(srgb8_to_lab(c.red, c.green, c.blue));
  }
  std::vector<std::uint32_t> order;
  tree_ = LabTree(std::move(points), &order);
  ends_.reserve(n);
  colours_.reserve(n);
  keys_.reserve(records.keys.size());
  for (const std::uint32_t i : order) {
    const std::size_t begin = i == 0 ? 0 : records.ends[i - 1];
    keys_.append(records.keys, begin, records.ends[i] - begin);
    ends_.push_back(keys_.size());
    colours_.push_back(records.colours[i]);
  }
  given_ = std::move(order);
}

std::size_t NearIndex::index_bytes() const {
  return tree_.size() * sizeof(LabPoint) + tree_.node_count() * 52 + ends_.size() * sizeof(std::size_t) +
         given_.size() * sizeof(std::uint32_t);
}

namespace {

NearRecords gathered(const std::vector<NearColour>& records) {
  NearRecords all;
  for (const NearColour& r : records) all.add(r.key, r.intensities);
  return all;
}

}  // namespace

NearIndex::NearIndex(const std::vector<NearColour>& records) : NearIndex(gathered(records)) {}

std::vector<NearColour> NearIndex::search(const Rgb8& target, std::size_t count) const {
  std::vector<NearColour> answers;
  const std::vector<Hit> hits = search_hits(target, count);
  answers.reserve(hits.size());
  for (const Hit& h : hits) answers.push_back({std::string(key(h.index)), colours_[h.index], h.difference});
  return answers;
}

std::vector<NearIndex::Hit> NearIndex::search_hits(const Rgb8& target, std::size_t count) const {
  if (tree_.size() == 0 || count == 0) return {};
  // Every record within `count`'s least difference plus kSlack is found,
  // so that every record that could tie with the last answer is there.
  const Lab t = srgb8_to_lab(target.red, target.green, target.blue);
  const BoundTarget bound(t);
  const std::vector<LabPoint>& points = tree_.points();
  // The `count` least differences so far, and every difference within the
  // radius when it was found: room for a few more than `count` from the
  // start, and both the thread's own, kept from one search to the next, so
  // that a search makes no allocation but its result's.
  const std::size_t room = std::min(count, tree_.size()) + 16;
  thread_local std::vector<double> heap;
  thread_local std::vector<std::pair<double, std::size_t>> found;
  heap.clear();
  found.clear();
  if (heap.capacity() > 4 * room + 4096) heap.shrink_to_fit();
  if (found.capacity() > 4 * room + 4096) found.shrink_to_fit();
  heap.reserve(room);
  found.reserve(room);
  // The greatest of them on top.
  struct Best {
    std::vector<double>& v;
    std::size_t size() const { return v.size(); }
    double top() const { return v.front(); }
    void push(double d) {
      v.push_back(d);
      std::push_heap(v.begin(), v.end());
    }
    void pop() {
      std::pop_heap(v.begin(), v.end());
      v.pop_back();
    }
  } best{heap};
  const auto radius = [&] {
    return best.size() < count ? std::numeric_limits<double>::infinity() : best.top() + kSlack;
  };
  const auto measure = [&](std::uint32_t i) {
    const LabPoint& p = points[i];
    const double d = ciede2000(t, bound.t.chroma, Lab{p.L, p.a, p.b}, p.chroma);
    if (d > radius()) return;
    found.emplace_back(d, i);
    best.push(d);
    if (best.size() > count) best.pop();
  };
  tree_.search(bound, radius, [&](std::uint32_t begin, std::uint32_t end, const BoxTerms& terms) {
    // Left unset (std::pair would clear it, a leaf's worth each time).
    struct Kept {
      double first;
      std::uint32_t second;
    };
    Kept order[kLeafMost];
    std::uint32_t passed[kLeafMost];
    std::size_t n = 0;
    if (best.size() < count) {
      // While fewer than `count` are found the radius is infinite and no
      // colour can be skipped: the one of least bound with the box's S_C
      // (no division) is measured, until the radius is finite; the rest
      // keep that bound, which is then the first filter.
      double cheap[kLeafMost];
      for (std::uint32_t i = begin; i < end; ++i) {
        passed[n] = i;
        cheap[n++] = box_point_lower_bound2(bound, terms, points[i]);
      }
      while (n > 0 && best.size() < count) {
        std::size_t least = 0;
        for (std::size_t j = 1; j < n; ++j) least = cheap[j] < cheap[least] ? j : least;
        measure(passed[least]);
        --n;
        passed[least] = passed[n];
        cheap[least] = cheap[n];
      }
      const double skip = skip_above2(radius());
      std::size_t left = 0;
      for (std::size_t j = 0; j < n; ++j) {
        passed[left] = passed[j];
        left += cheap[j] <= skip;
      }
      n = left;
    } else {
      // The colours within the cheaper bound, then within their own, each
      // kept with no branch on the bound (which a branch would mispredict).
      const double skip = skip_above2(radius());
      for (std::uint32_t i = begin; i < end; ++i) {
        passed[n] = i;
        n += box_point_lower_bound2(bound, terms, points[i]) <= skip;
      }
    }
    const double first_skip = skip_above2(radius());
    std::size_t kept = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const double b2 = point_lower_bound2(bound, terms, points[passed[j]]);
      order[kept] = {b2, passed[j]};
      kept += b2 <= first_skip;
    }
    // Those left, by their own bound, nearest first (an insertion sort: a
    // leaf keeps a few at most), so that the formula is worked out for few
    // before the radius narrows.
    for (std::size_t m = 1; m < kept; ++m) {
      const Kept x = order[m];
      std::size_t j = m;
      for (; j > 0 && x.first < order[j - 1].first; --j) order[j] = order[j - 1];
      order[j] = x;
    }
    double hue_weight = -1.0;  // worked out for the first pair bound
    for (std::size_t k = 0; k < kept; ++k) {
      const double skip = skip_above2(radius());
      if (order[k].first > skip) break;
      if (hue_weight < 0.0) hue_weight = hue_weight_at_most(terms);
      if (pair_lower_bound2(bound, terms, points[order[k].second], hue_weight) > skip) continue;
      measure(order[k].second);
    }
  });

  const double cut = radius();
  std::erase_if(found, [&](const auto& f) { return f.first > cut; });
  order_answers(found, *this);
  if (found.size() > count) found.resize(count);
  std::vector<Hit> hits;
  hits.reserve(found.size());
  for (const auto& [d, i] : found) hits.push_back({d, i});
  return hits;
}


NearColourIndex::NearColourIndex(const std::vector<ColourValue>& colours, double distance,
                                 const std::vector<std::uint32_t>* ranks)
    : distance_(distance) {
  const std::size_t n = colours.size();
  if (!(distance > 0) || n < 2) return;
  tree_ = LabTree(
      n,
      [&colours](std::uint32_t i) { return lab_point(srgb8_to_lab(colours[i].red, colours[i].green, colours[i].blue)); },
      &index_, kPairLeaf);
  rank_.resize(n);
  for (std::size_t p = 0; p < n; ++p) rank_[p] = ranks != nullptr ? (*ranks)[index_[p]] : 0;
  // Each leaf's colours by rank, so that a search for the ranks below a
  // number reads only the start of each leaf.
  tree_.sort_leaves(&rank_, &index_);
  where_.resize(n);
  for (std::size_t p = 0; p < n; ++p) where_[index_[p]] = static_cast<std::uint32_t>(p);
}

void NearColourIndex::neighbours(std::size_t i, std::vector<Neighbour>* out, std::uint32_t before) const {
  if (tree_.size() == 0) return;
  const std::vector<LabPoint>& points = tree_.points();
  const LabPoint& me = points[where_[i]];
  const Lab x{me.L, me.a, me.b};
  const BoundTarget bound(x);
  const double distance = distance_;
  const double skip = skip_above2(distance);
  tree_.search(bound, [distance] { return distance; }, [&](std::uint32_t begin, std::uint32_t end, const BoxTerms& terms) {
    // A leaf's colours are in the order of their ranks.
    const double hue_weight = hue_weight_at_most(terms);
    for (std::uint32_t p = begin; p < end && rank_[p] < before; ++p) {
      if (point_lower_bound2(bound, terms, points[p]) > skip) continue;
      if (index_[p] == i || pair_lower_bound2(bound, terms, points[p], hue_weight) > skip) continue;
      // The formula takes the pair in the order of its indexes.
      const Lab y{points[p].L, points[p].a, points[p].b};
      const double d = i < index_[p] ? ciede2000(x, me.chroma, y, points[p].chroma) : ciede2000(y, points[p].chroma, x, me.chroma);
      if (d < distance) out->push_back({index_[p], d});
    }
  });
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
