// near_index.cc - the nearest-colour search; see near_index.h.
#include "near_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>

namespace tintab {
namespace {
// Differences this close count as equal.
constexpr double kTie = 1e-9;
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
  std::vector<std::pair<double, std::size_t>> order(n);  // lightness, record
  std::vector<Lab> labs(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ColourValue& c = records.colours[i];
    labs[i] = srgb8_to_lab(c.red, c.green, c.blue);
    order[i] = {labs[i].L, i};
  }
  std::sort(order.begin(), order.end());
  labs_.reserve(n);
  chromas_.reserve(n);
  ends_.reserve(n);
  colours_.reserve(n);
  keys_.reserve(records.keys.size());
  for (const auto& [lightness, i] : order) {
    labs_.push_back(labs[i]);
    chromas_.push_back(std::hypot(labs[i].a, labs[i].b));
    const std::size_t begin = i == 0 ? 0 : records.ends[i - 1];
    keys_.append(records.keys, begin, records.ends[i] - begin);
    ends_.push_back(keys_.size());
    colours_.push_back(records.colours[i]);
  }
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
  const std::vector<Lab>& labs = labs_;
  if (labs.empty() || count == 0) return {};

  // The search walks out from the target's lightness in both directions.
  // No record is nearer than its lightness term, |dL| / S_L; S_L grows away
  // from 50 on either side, so over all the records yet to come in one
  // direction it is at most its value at one end of their range of mean
  // lightness. Past that bound, a direction holds nothing near enough.
  const Lab t = srgb8_to_lab(target.red, target.green, target.blue);
  const double target_chroma = std::hypot(t.a, t.b);
  const double weight_at_target = ciede2000_lightness_weight(t.L);
  const double weight_up = std::max(weight_at_target, ciede2000_lightness_weight((t.L + labs.back().L) / 2.0));
  const double weight_down = std::max(weight_at_target, ciede2000_lightness_weight((t.L + labs.front().L) / 2.0));

  std::priority_queue<double> best;  // the `count` least differences so far
  std::vector<std::pair<double, std::size_t>> found;
  const auto radius = [&] {
    return best.size() < count ? std::numeric_limits<double>::infinity() : best.top() + kSlack;
  };
  const auto consider = [&](std::size_t i) {
    if (ciede2000_lower_bound(t, target_chroma, labs[i], chromas_[i]) > radius()) return;
    const double d = ciede2000(t, labs[i]);
    if (d > radius()) return;
    found.emplace_back(d, i);
    best.push(d);
    if (best.size() > count) best.pop();
  };
  std::size_t up = static_cast<std::size_t>(
      std::lower_bound(labs.begin(), labs.end(), t.L, [](const Lab& x, double l) { return x.L < l; }) - labs.begin());
  std::size_t down = up;  // the next one down is down - 1
  for (;;) {
    const bool go_up = up < labs.size() && (labs[up].L - t.L) / weight_up <= radius();
    const bool go_down = down > 0 && (t.L - labs[down - 1].L) / weight_down <= radius();
    if (!go_up && !go_down) break;
    if (go_up && (!go_down || labs[up].L - t.L <= t.L - labs[down - 1].L)) {
      consider(up++);
    } else {
      consider(--down);
    }
  }

  const double cut = radius();
  std::erase_if(found, [&](const auto& f) { return f.first > cut; });
  order_answers(found, *this);
  if (found.size() > count) found.resize(count);
  std::vector<Hit> hits;
  hits.reserve(found.size());
  for (const auto& [d, i] : found) hits.push_back({d, i});
  return hits;
}

}  // namespace tintab
