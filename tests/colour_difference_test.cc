// colour_difference_test.cc - sRGB to CIELAB, CIEDE2000 against the published
// test pairs, its symmetry and lightness bound, and nearest() against a
// brute-force sort of every record.
#include "colour_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "colour_db.h"
#include "nearest_reference.h"
#include "list_line.h"
#include "test_support.h"

namespace tintab {
namespace {

// The 34 pairs of Sharma, Wu and Dalal (2005), Table 1, in tests/data/.
TEST(Ciede2000, MatchesThePublishedTestPairs) {
  // TINTAB_CIEDE2000_TABLE names another copy.
  const char* path = std::getenv("TINTAB_CIEDE2000_TABLE");
  // A variable that is set but empty counts as unset.
  if (path == nullptr || *path == '\0') path = TINTAB_CIEDE2000_TABLE;
  std::ifstream table(path);
  ASSERT_TRUE(table) << "the published test pairs are missing: cannot read " << path;
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line[0] == 'L') continue;  // comments and the heading
    std::istringstream fields(line);
    Lab x, y;
    double expected;
    // Seven numbers per row: two colours and the expected difference. A short or garbled row stops
    // the test instead of being passed over.
    ASSERT_TRUE(fields >> x.L >> x.a >> x.b >> y.L >> y.a >> y.b >> expected) << line;
    ++rows;
    EXPECT_NEAR(ciede2000(x, y), expected, 1e-4) << "pair " << rows << ": " << line;
    EXPECT_NEAR(ciede2000(y, x), expected, 1e-4) << "pair " << rows << " reversed";
  }
  // Without this count an empty or cut-off table would pass, as the loop checks just the rows it
  // meets.
  EXPECT_EQ(rows, 34);
}

TEST(Srgb8ToLab, WhiteBlackAndTheRedPrimary) {
  struct Case {
    int r, g, b;
    double L, a, bb;
  };
  // The two ends of the lightness scale and one saturated colour, which brings all three output
  // axes into play.
  const Case cases[] = {
      {255, 255, 255, 100.0, 0.0, 0.0},
      {0, 0, 0, 0.0, 0.0, 0.0},
      {255, 0, 0, 53.23712, 80.09011, 67.20326},
  };
  for (const Case& c : cases) {
    const Lab lab = srgb8_to_lab(c.r, c.g, c.b);
    EXPECT_NEAR(lab.L, c.L, 1e-4) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(lab.a, c.a, 1e-4) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(lab.b, c.bb, 1e-4) << c.r << " " << c.g << " " << c.b;
  }
  // Greys have no chroma, and lightness grows with every step of intensity.
  double last = -1.0;
  for (int v = 0; v < 256; ++v) {
    // Equal red, green and blue must land on the neutral axis. A white point that disagreed with
    // the conversion matrix would tint every grey, and the 1e-9 limit would show it.
    const Lab grey = srgb8_to_lab(v, v, v);
    EXPECT_NEAR(grey.a, 0.0, 1e-9) << v;
    EXPECT_NEAR(grey.b, 0.0, 1e-9) << v;
    // Strictly greater, so two neighbouring intensities may not share a lightness. Black passes
    // because last starts below 0.
    EXPECT_GT(grey.L, last) << v;
    last = grey.L;
  }
}

// Random pairs, with hues on both sides of 0/360 degrees, zero chroma and
// equal lightness all made likely.
TEST(Ciede2000, IsSymmetricZeroOnEqualColoursAndAboveItsLowerBounds) {
  // The fixed seed repeats the same pairs on each run, so the index printed on a failure leads
  // back to its pair.
  std::mt19937_64 random(2005);
  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0), small(-0.5, 0.5);
  for (int i = 0; i < 200'000; ++i) {
    Lab x{lightness(random), axis(random), axis(random)};
    Lab y{lightness(random), axis(random), axis(random)};
    // Remainder 0 has no case and keeps the pair fully random, so each of the five shapes gets
    // 40,000 pairs.
    switch (i % 5) {
      case 1: y = {x.L, -x.a + small(random), x.b + small(random)}; break;   // mirrored across the b axis
      case 2: x.a = x.b = 0.0; break;                                          // a grey
      // With x at hue 10 degrees, y lands near 350: the two are 20 degrees apart, not 340, and a
      // plain mean of 180 would point the wrong way.
      case 3: y = {y.L, x.a + small(random), -x.b + small(random)}; break;   // hues near 0/360 apart
      case 4: y.L = x.L; break;
    }
    const double d = ciede2000(x, y);
    ASSERT_TRUE(std::isfinite(d)) << i;
    ASSERT_GE(d, 0.0);
    // Near rather than equal, since swapping the arguments may change the order of rounding.
    ASSERT_NEAR(d, ciede2000(y, x), 1e-9) << i;
    // A lower bound above the real difference would make a search that skips records by it lose
    // answers. The 1e-12 allows for rounding alone.
    ASSERT_LE(ciede2000_lightness_bound(x, y), d + 1e-12) << i;
    // This bound takes each colour's chroma from the caller, here the length of (a, b).
    ASSERT_LE(ciede2000_lower_bound(x, std::hypot(x.a, x.b), y, std::hypot(y.a, y.b)), d + 1e-12) << i;
    ASSERT_EQ(ciede2000(x, x), 0.0) << i;
  }
}

TEST(Nearest, EqualsABruteForceSortOfEveryRecord) {
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    test::ScratchDir dir;
    std::map<std::string, std::string> records;
    // Round 0 has no ordinary records, round 1 has one, and later rounds draw 2 to 3001; repeated
    // keys can leave fewer.
    const int size = round == 0 ? 0 : round == 1 ? 1 : static_cast<int>(random() % 3000) + 2;
    // Few distinct levels in some rounds, so that many records tie.
    const int levels = round % 3 == 0 ? 4 : 256;
    // With 4 levels the step is 255 / 3 = 85, giving 0, 85, 170 and 255; with 256 levels it is 1.
    const auto level = [&] { return static_cast<int>(random() % levels) * (255 / std::max(1, levels - 1)); };
    for (int i = 0; i < size; ++i) {
      const std::string key = "colour " + std::to_string(random() % 100000);
      // A repeated key replaces the earlier value, so the map holds one value per key, as the
      // database does.
      records[key] = test::value_bytes(level(), level(), level());
    }
    records["Not Folded"] = test::value_bytes(1, 2, 3);  // records tintab-dump cannot show are skipped
    // Six bytes, so the size is right, but the fields are not multiples of 257 and no list line
    // could have written them.
    records["odd value"] = std::string("\x01\x00\x02\x00\x03\x00", 6);
    test::write_file(dir / "db.dir", "");
    test::write_file(dir / "db.pag", "");
    test::write_records(dir / "db", records);

    ColourDatabase db;
    ASSERT_TRUE(db.open(dir / "db")) << db.error_text();
    for (int query = 0; query < 40; ++query) {
      // Green takes any value from 0 to 255 even in the rounds with few levels, so targets often
      // fall between the stored colours.
      const Rgb8 target{static_cast<std::uint8_t>(level()), static_cast<std::uint8_t>(random() % 256),
                        static_cast<std::uint8_t>(level())};
      // Every fourth query asks for more answers than there are records and must get just the
      // showable ones; the others ask for 1 to 30.
      const std::size_t count = query % 4 == 0 ? records.size() + 5 : random() % 30 + 1;
      const NearResult result = db.nearest(target, count);
      ASSERT_TRUE(result.status.ok()) << result.status.reason;
      const std::vector<NearColour>& got = result.answers;
      const std::vector<SkippedRecord>& skipped = result.skipped;
      std::vector<NearColour> showable;
      for (const auto& [key, value] : records) {
        ColourValue c;
        // A null reason means the record can be shown and c holds its colour. The 0.0 is a
        // placeholder for the difference.
        if (foreign_record_reason(key, value, &c) == nullptr) showable.push_back({key, c, 0.0});
      }
      const std::vector<NearColour> want = test::nearest_by_sorting_all(showable, target, count);
      ASSERT_EQ(got.size(), want.size()) << "round " << round << " query " << query;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Compared position by position, so the order among tied records is checked too.
        ASSERT_EQ(got[i].key, want[i].key) << "round " << round << " query " << query << " answer " << i;
        // Exact equality: a search that computed its differences by a slightly different route
        // would fail.
        ASSERT_EQ(got[i].difference, want[i].difference);
        ASSERT_EQ(got[i].intensities.red, want[i].intensities.red);
      }
      // Both odd records are reported again for each query, even in round 0, where they are the
      // whole database.
      ASSERT_EQ(skipped.size(), 2u);
      EXPECT_EQ(skipped[0].key, "Not Folded");
      EXPECT_STREQ(skipped[0].reason, "its key holds upper-case letters");
      EXPECT_EQ(skipped[1].key, "odd value");
    }
  }
}

}  // namespace
}  // namespace tintab
