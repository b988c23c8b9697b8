// near_index_test.cc - the CIEDE2000 bound over a box of the CIELAB tree
// against the formula itself, over a table of boxes and targets, and the
// nearest-colour index against a sort of every record over a table of
// lists, at every count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "colour_difference.h"
#include "lab_tree.h"
#include "near_index.h"
#include "nearest_reference.h"

namespace tintab {
namespace {

// Tests here convert 8-bit sRGB colours to CIELAB and hold the search's shortcuts to answers
// computed directly. The bound tests gather colours into a box, take its terms for one target, and
// feed those terms to the per-colour and per-pair bounds, so one helper covers the whole chain.
// The hue test checks the T ceiling that the pair bound takes as its last argument. The index test
// builds one index per list and compares each search with a full sort of the same records. Random
// inputs come from fixed seeds.
LabPoint point_of(const ColourValue& c) { return lab_point(srgb8_to_lab(c.red, c.green, c.blue)); }

ColourValue rgb(int r, int g, int b) {
  // The channels are 16 bits wide and braces refuse a narrowing int, hence the casts. A negative
  // value would wrap to a large one, so callers pass 0 to 255 only.
  return {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)};
}

// Every colour within `reach` of (r, g, b) on each axis, `step` apart.
std::vector<ColourValue> around(int r, int g, int b, int reach, int step) {
  std::vector<ColourValue> out;
  // The centre itself is included only when reach is a multiple of step: reach 6 and step 3 give
  // offsets -6, -3, 0, 3, 6, so at most 125 colours.
  for (int dr = -reach; dr <= reach; dr += step)
    for (int dg = -reach; dg <= reach; dg += step)
      for (int db = -reach; db <= reach; db += step) {
        const int x = r + dr, y = g + dg, z = b + db;
        // Colours off the cube are dropped, not clamped, so no duplicates pile up at the faces.
        // Around (4, 3, 6) with reach 4, green -1 goes and 9 * 8 * 9 = 648 colours remain.
        if (x >= 0 && x < 256 && y >= 0 && y < 256 && z >= 0 && z < 256) out.push_back(rgb(x, y, z));
      }
  return out;
}

// No colour of the box, and no target, is nearer than the box's bound or
// its own bound from the box's terms: checked both ways round, since the
// searches measure a pair in either order.
void expect_bound_holds(const std::vector<ColourValue>& cell, const ColourValue& target, const std::string& what) {
  std::vector<LabPoint> points;
  for (const ColourValue& c : cell) points.push_back(point_of(c));
  const LabBox box = box_of(points.data(), points.data() + points.size());
  const Lab t = srgb8_to_lab(target.red, target.green, target.blue);
  const BoundTarget bound(t);
  // The box's terms come first because the three bounds below are worked out from them. They
  // belong to this pairing of target and box and can't be reused for another.
  const BoxTerms terms = box_lower_bound(bound, box);
  for (const LabPoint& p : points) {
    // The difference is measured from the point's own L, a and b, the values the bounds read, not
    // from a second conversion of the colour.
    const Lab y{p.L, p.a, p.b};
    // Taking the smaller of the two orders lets a single comparison cover both.
    const double d = std::min(ciede2000(t, y), ciede2000(y, t));
    // Bounds are kept squared, so the difference goes through skip_above2 to be compared on that
    // scale, and the square root is taken only for the message. A failed ASSERT returns from this
    // helper alone; the caller goes on to its next box.
    ASSERT_LE(terms.bound2, skip_above2(d)) << what << ": the box's bound " << std::sqrt(terms.bound2)
                                            << " is above a difference of " << d;
    ASSERT_LE(point_lower_bound2(bound, terms, p), skip_above2(d))
        << what << ": a colour's bound " << std::sqrt(point_lower_bound2(bound, terms, p)) << " is above its difference "
        << d;
    ASSERT_LE(box_point_lower_bound2(bound, terms, p), skip_above2(d))
        << what << ": a colour's bound with the box's S_C " << std::sqrt(box_point_lower_bound2(bound, terms, p))
        << " is above its difference " << d;
    // The last argument is a ceiling on T for the whole box, so one value serves every colour in
    // it. HueWeightIsNeverBelowTOverItsArc tests that ceiling by itself.
    ASSERT_LE(pair_lower_bound2(bound, terms, p, hue_weight_at_most(terms)), skip_above2(d))
        << what << ": a pair's bound " << std::sqrt(pair_lower_bound2(bound, terms, p, hue_weight_at_most(terms))) << " is above its difference "
        << d;
  }
}

TEST(LabTreeBound, NeverAboveTheDifferenceOverATableOfBoxes) {
  struct Cell {
    const char* what;
    std::vector<ColourValue> colours;
  };
  std::vector<ColourValue> greys, corners, blue_hues, reds_across_zero, whole_cube;
  for (int g = 0; g < 256; g += 5) greys.push_back(rgb(g, g, g));
  // The three low bits of c choose red, green and blue: c = 5 gives (255, 0, 255).
  for (int c = 0; c < 8; ++c) corners.push_back(rgb(c & 1 ? 255 : 0, c & 2 ? 255 : 0, c & 4 ? 255 : 0));
  for (int i = 0; i < 40; ++i) blue_hues.push_back(rgb(20 + i, 10 + i / 2, 200 + i));   // hue near 275, high chroma
  for (int i = 0; i < 30; ++i) reds_across_zero.push_back(rgb(200, 40 + i, 60 + 2 * i));  // hue either side of 0
  // 51 divides 255 exactly, so both ends of each axis are reached: six values an axis, 216
  // colours.
  for (int r = 0; r < 256; r += 51)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 51) whole_cube.push_back(rgb(r, g, b));
  const std::vector<Cell> cells = {
      {"one colour", {rgb(93, 132, 58)}},
      {"one colour many times", std::vector<ColourValue>(5, rgb(140, 30, 90))},
      {"greys", greys},
      {"a few near-greys around the a'b' origin", around(128, 128, 128, 2, 1)},
      {"the corners of the cube", corners},
      {"deep blues, where the rotation term is largest", blue_hues},
      {"a cluster of deep blues", around(40, 20, 230, 6, 3)},
      {"reds either side of hue 0", reds_across_zero},
      {"a cluster of violets", around(120, 40, 200, 8, 4)},
      {"saturated greens", around(30, 220, 40, 10, 5)},
      {"dark colours near black", around(4, 3, 6, 4, 1)},
      {"light colours near white", around(252, 251, 253, 3, 1)},
      {"the whole cube", whole_cube},
  };
  // The eight corners and ten more colours make 18 targets. Several lie inside or beside a box
  // above, such as (93, 132, 58), where the true difference is small or zero and a bound has the
  // least room.
  std::vector<ColourValue> targets = corners;
  for (const ColourValue c : {rgb(128, 128, 128), rgb(40, 20, 230), rgb(35, 25, 225), rgb(200, 60, 90), rgb(200, 70, 60),
                              rgb(93, 132, 58), rgb(1, 1, 1), rgb(254, 254, 254), rgb(120, 40, 200), rgb(127, 128, 128)})
    targets.push_back(c);
  for (const Cell& cell : cells)
    for (const ColourValue& t : targets)
      expect_bound_holds(cell.colours, t,
                         std::string(cell.what) + ", target " + std::to_string(t.red) + " " + std::to_string(t.green) +
                             " " + std::to_string(t.blue));
}

TEST(LabTreeBound, NeverAboveTheDifferenceOverRandomBoxes) {
  std::mt19937 random(35);
  for (int round = 0; round < 3000; ++round) {
    const int reach = static_cast<int>(random() % 40) + 1;
    const int r = static_cast<int>(random() % 256), g = static_cast<int>(random() % 256), b = static_cast<int>(random() % 256);
    std::vector<ColourValue> cell;
    // One to twelve colours, never none: a box needs at least one point.
    const int size = static_cast<int>(random() % 12) + 1;
    for (int i = 0; i < size; ++i) {
      const auto wobble = [&](int v) {
        // The remainder is cast to int before reach is taken off, so the offset can go negative.
        // With reach 3 the draw is 0 to 6 and the offset -3 to 3; a channel of 1 moved by -3 is
        // clamped to 0.
        return std::clamp(v + static_cast<int>(random() % (2 * reach + 1)) - reach, 0, 255);
      };
      cell.push_back(rgb(wobble(r), wobble(g), wobble(b)));
    }
    const auto any = [&] { return static_cast<int>(random() % 256); };
    // Every third target falls anywhere in the cube. The others stay within 30 of the box's centre
    // on each axis, since a bound is likeliest to exceed the difference when the two are close.
    const ColourValue target = round % 3 == 0 ? rgb(any(), any(), any())
                                              : rgb(std::clamp(r + static_cast<int>(random() % 61) - 30, 0, 255),
                                                    std::clamp(g + static_cast<int>(random() % 61) - 30, 0, 255),
                                                    std::clamp(b + static_cast<int>(random() % 61) - 30, 0, 255));
    expect_bound_holds(cell, target, "random box " + std::to_string(round));
  }
}

// A bound that is always 0 would hold and skip nothing: a far box's is large.
TEST(LabTreeBound, FarBoxesAreSkipped) {
  std::vector<LabPoint> whites;
  for (const ColourValue& c : around(250, 250, 250, 5, 1)) whites.push_back(point_of(c));
  const LabBox box = box_of(whites.data(), whites.data() + whites.size());
  EXPECT_GT(std::sqrt(box_lower_bound(BoundTarget(srgb8_to_lab(0, 0, 0)), box).bound2), 50.0);
  std::vector<LabPoint> greens;
  for (const ColourValue& c : around(30, 200, 40, 5, 1)) greens.push_back(point_of(c));
  const LabBox green_box = box_of(greens.data(), greens.data() + greens.size());
  EXPECT_GT(std::sqrt(box_lower_bound(BoundTarget(srgb8_to_lab(200, 40, 180)), green_box).bound2), 20.0);
}

// The pair bound's largest T over an arc of mean hue, against the formula's
// T read finely over the arc: arcs across 0/360, ending on or a hair from a
// whole degree, of no width, nearly a half turn, and the whole circle.
TEST(LabTreeBound, HueWeightIsNeverBelowTOverItsArc) {
  const auto t_at = [](double h) {
    const double r = std::numbers::pi / 180.0;
    return 1.0 - 0.17 * std::cos((h - 30.0) * r) + 0.24 * std::cos(2.0 * h * r) + 0.32 * std::cos((3.0 * h + 6.0) * r) -
           0.20 * std::cos((4.0 * h - 63.0) * r);
  };
  struct Arc {
    double from, span;
  };
  std::vector<Arc> arcs = {{0.0, 0.0},    {29.9999999, 0.0}, {30.0, 1e-9},   {359.5, 1.0},   {350.0, 20.0},
                           {359.9999, 0.0}, {63.0, 1.0},     {275.0, 10.0},  {100.0, 179.9}, {0.0, 360.0}};
  std::mt19937 random(8);
  // Starts run from 0 to 359.9999 degrees and spans from 0 to 178.9999, under a half turn.
  for (int i = 0; i < 300; ++i) arcs.push_back({(random() % 3600000) / 10000.0, (random() % 1790000) / 10000.0});
  for (const Arc& arc : arcs) {
    // Only the arc's start and span are filled in; the other terms stay zero, so the ceiling has
    // to come from those two.
    BoxTerms terms{};
    terms.hue_from = arc.from;
    terms.hue_span = arc.span;
    const double most = hue_weight_at_most(terms);
    const double span = std::min(arc.span, 360.0);
    // Both ends of the arc are read, as k runs from 0 to 2000 inclusive. The whole circle is
    // sampled every 0.18 degrees.
    for (int k = 0; k <= 2000; ++k) {
      double h = arc.from + span * k / 2000.0;
      // One subtraction is enough, since a start below 360 plus a span of at most 360 stays below
      // 720. From 350 with span 20, k = 1500 gives 365, read as 5.
      if (h >= 360.0) h -= 360.0;
      ASSERT_LE(t_at(h), most) << "arc from " << arc.from << " for " << arc.span << ", at " << h;
    }
  }
  BoxTerms narrow{};
  narrow.hue_from = 180.0;
  narrow.hue_span = 2.0;
  // T is about 0.98 at 180 degrees and 0.96 at 182, but about 1.32 at 0. A ceiling taken over the
  // whole circle would pass every check above and fail this one.
  EXPECT_LT(hue_weight_at_most(narrow), 1.0) << "a narrow arc where T is small bounds it there";
}

// The index's answers against a sort of every record, over a table of
// lists, for each target at every count (up to past the list's size).
TEST(NearIndex, AnswersAsSortingEveryRecordAtEveryCount) {
  struct List {
    const char* what;
    std::vector<ColourValue> colours;
  };
  // With 150 equal colours every difference ties, so the answer's order rests on the keys alone.
  std::vector<ColourValue> many_times(150, rgb(93, 132, 58)), greys, corners, ties, random_colours;
  for (int g = 0; g < 256; ++g) greys.push_back(rgb(g, g, g));
  for (int c = 0; c < 8; ++c)
    for (int copy = 0; copy < 4; ++copy) corners.push_back(rgb(c & 1 ? 255 : 0, c & 2 ? 255 : 0, c & 4 ? 255 : 0));
  // Equal colours under several keys, and colours placed alike about others.
  for (const ColourValue c : {rgb(10, 200, 30), rgb(10, 200, 30), rgb(10, 200, 30), rgb(11, 200, 30), rgb(9, 200, 30),
                              rgb(128, 128, 128), rgb(127, 127, 127), rgb(129, 129, 129), rgb(128, 128, 128)})
    ties.push_back(c);
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i)
    random_colours.push_back(rgb(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                 static_cast<int>(random() % 256)));
  std::vector<ColourValue> crowded = around(60, 130, 60, 6, 2);
  const std::vector<List> lists = {{"one colour many times", many_times}, {"every grey", greys},
                                   {"the corners, four names each", corners}, {"ties", ties},
                                   {"random colours", random_colours},     {"a crowded cube", crowded}};
  std::vector<ColourValue> targets;
  for (int c = 0; c < 8; ++c) targets.push_back(rgb(c & 1 ? 255 : 0, c & 2 ? 255 : 0, c & 4 ? 255 : 0));
  for (const ColourValue c : {rgb(128, 128, 128), rgb(93, 132, 58), rgb(10, 200, 30), rgb(60, 130, 60), rgb(40, 20, 230)})
    targets.push_back(c);
  for (int i = 0; i < 6; ++i)
    targets.push_back(rgb(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                          static_cast<int>(random() % 256)));
  for (const List& list : lists) {
    std::vector<NearColour> records;
    // Keys are distinct, because 7919 and 1000003 share no factor, and their byte order differs
    // from list order: records 1 and 2 get "7919c" and "15838c", and the second sorts first. An
    // index that broke ties by position would fail.
    for (std::size_t i = 0; i < list.colours.size(); ++i)
      records.push_back({std::to_string((i * 7919) % 1000003) + "c", list.colours[i], 0.0});
    const NearIndex index(records);
    for (const ColourValue& tc : targets) {
      const Rgb8 target{static_cast<std::uint8_t>(tc.red), static_cast<std::uint8_t>(tc.green),
                        static_cast<std::uint8_t>(tc.blue)};
      // Count 0 must give an empty answer, and one past the size must give every record and no
      // more.
      for (std::size_t count = 0; count <= records.size() + 1; ++count) {
        const std::vector<NearColour> got = index.search(target, count);
        const std::vector<NearColour> want = test::nearest_by_sorting_all(records, target, count);
        // Sizes are compared first so that want[i] below stays in range.
        ASSERT_EQ(got.size(), want.size()) << list.what << ", count " << count;
        for (std::size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].key, want[i].key) << list.what << ", count " << count << ", answer " << i;
          // Equality is exact, with no tolerance: the index has to report the very double that
          // ciede2000 gives with the target as its first argument, as the reference computes it.
          ASSERT_EQ(got[i].difference, want[i].difference) << list.what << ", count " << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tintab
