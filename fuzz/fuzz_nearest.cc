// fuzz_nearest.cc - libFuzzer target for the nearest-colour searches: for
// any records and target, NearIndex::search() gives exactly the answers of
// sorting every record by CIEDE2000, ties in key order; the tree's bound over
// the box of the records is never above a difference; and
// NearColourIndex::neighbours() of the target gives exactly the colours a
// scan finds within the distance.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lab_tree.h"
#include "near_index.h"
#include "nearest_reference.h"

// Input: the count, the target's three intensities, then four bytes a
// record: a key byte and three intensities. Keys stay distinct; equal
// colours under different keys make ties.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::size_t count = data[0] % 64 + 1;
  const tintab::Rgb8 target{data[1], data[2], data[3]};
  std::vector<tintab::NearColour> records;
  for (std::size_t i = 4; i + 4 <= size && records.size() < 2000; i += 4) {
    std::string key(1, static_cast<char>('a' + data[i] % 26));
    key += std::to_string(records.size());
    records.push_back({key, {data[i + 1], data[i + 2], data[i + 3]}, 0.0});
  }
  const tintab::NearIndex index(records);
  const std::vector<tintab::NearColour> got = index.search(target, count);
  const std::vector<tintab::NearColour> want = tintab::test::nearest_by_sorting_all(records, target, count);
  bool same = got.size() == want.size();
  for (std::size_t i = 0; same && i < got.size(); ++i)
    same = got[i].key == want[i].key && got[i].difference == want[i].difference;
  if (!same) {
    std::fprintf(stderr, "fuzz_nearest: the search and the full sort disagree (%zu and %zu answers)\n", got.size(),
                 want.size());
    std::abort();
  }
  if (records.empty()) return 0;

  // The bound over the box of all the records, and of each record in it.
  std::vector<tintab::LabPoint> points;
  for (const tintab::NearColour& r : records)
    points.push_back(tintab::lab_point(tintab::srgb8_to_lab(r.intensities.red, r.intensities.green, r.intensities.blue)));
  const tintab::Lab t = tintab::srgb8_to_lab(target.red, target.green, target.blue);
  const tintab::BoundTarget bound(t);
  const tintab::BoxTerms terms = tintab::box_lower_bound(bound, tintab::box_of(points.data(), points.data() + points.size()));
  for (const tintab::LabPoint& p : points) {
    const double d = tintab::ciede2000(t, {p.L, p.a, p.b});
    if (terms.bound2 > tintab::skip_above2(d) || tintab::point_lower_bound2(bound, terms, p) > tintab::skip_above2(d) ||
        tintab::box_point_lower_bound2(bound, terms, p) > tintab::skip_above2(d) ||
        tintab::pair_lower_bound2(bound, terms, p, tintab::hue_weight_at_most(terms)) > tintab::skip_above2(d)) {
      std::fprintf(stderr, "fuzz_nearest: a bound of %.17g is above a difference of %.17g\n", std::sqrt(terms.bound2), d);
      std::abort();
    }
  }

  // The neighbours of the target (filed as the last colour) within a
  // distance the count sets, against a scan.
  const double distance = static_cast<double>(count) / 4.0;
  std::vector<tintab::ColourValue> colours;
  for (const tintab::NearColour& r : records) colours.push_back(r.intensities);
  colours.push_back({target.red, target.green, target.blue});
  const tintab::NearColourIndex near(colours, distance);
  std::vector<tintab::NearColourIndex::Neighbour> found;
  near.neighbours(colours.size() - 1, &found);
  std::vector<std::size_t> got_near, want_near;
  for (const auto& n : found) got_near.push_back(n.index);
  for (std::size_t i = 0; i + 1 < colours.size(); ++i) {
    const tintab::Lab y = tintab::srgb8_to_lab(colours[i].red, colours[i].green, colours[i].blue);
    if (tintab::ciede2000(y, t) < distance) want_near.push_back(i);
  }
  std::sort(got_near.begin(), got_near.end());
  if (got_near != want_near) {
    std::fprintf(stderr, "fuzz_nearest: %zu neighbours found, %zu by a scan\n", got_near.size(), want_near.size());
    std::abort();
  }
  return 0;
}
