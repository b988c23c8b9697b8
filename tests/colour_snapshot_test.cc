// colour_snapshot_test.cc - the snapshot held with no lock: what it loads,
// that it lets go of the database, that it tells when a rebuild replaced
// the file it read; and the query colour that cannot be out of range.
#include "colour_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "colour_db.h"
#include "list_line.h"
#include "test_support.h"

namespace tintab {
namespace {

using test::ScratchDir;

class ColourSnapshotTest : public ::testing::Test {
 protected:
  void build(const std::string& list) {
    test::write_file(dir_ / "c.txt", list);
    const auto r = test::run({test::tintab_path(), "out", "c.txt"}, {.cwd = dir_.path()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void SetUp() override { build("231 244 250 Harbour Fog\n40 92 51 Moss\n40 92 51 Lichen\n200 30 30 Kiln Red\n"); }
  ScratchDir dir_;
};

TEST_F(ColourSnapshotTest, LoadsEveryRecordAndAnswersAsTheDatabaseDoes) {
  ColourSnapshot snap;
  ASSERT_TRUE(snap.load(dir_ / "c")) << snap.error_text();
  ASSERT_TRUE(snap.loaded());
  EXPECT_TRUE(snap.status().ok());
  EXPECT_EQ(snap.status().records_read, 4u);
  ASSERT_EQ(snap.size(), 4u);
  std::vector<std::string> keys;
  for (const SnapshotRecord& r : snap.records()) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"harbour fog", "kiln red", "lichen", "moss"}));
  const SnapshotRecord* moss = snap.find("MOSS");
  ASSERT_NE(moss, nullptr);
  EXPECT_EQ(moss->value, test::value_bytes(40, 92, 51));
  EXPECT_EQ(snap.find("moss "), nullptr);

  ColourDatabase db;
  ASSERT_TRUE(db.open(dir_ / "c"));
  for (const Rgb8 target : {Rgb8{40, 92, 51}, Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, Rgb8{190, 40, 30}}) {
    const NearResult want = db.nearest(target, 3);
    const NearResult got = snap.nearest(target, 3);
    std::vector<NearColour> each;
    snap.nearest_each(target, 3, [&each](std::string_view key, const ColourValue& c, double difference) {
      each.push_back({std::string(key), c, difference});
    });
    ASSERT_EQ(got.answers.size(), want.answers.size());
    ASSERT_EQ(each.size(), want.answers.size());
    for (std::size_t i = 0; i < got.answers.size(); ++i) {
      EXPECT_EQ(got.answers[i].key, want.answers[i].key);
      EXPECT_EQ(got.answers[i].difference, want.answers[i].difference);
      EXPECT_EQ(each[i].key, want.answers[i].key);
      EXPECT_EQ(intensities_text(each[i].intensities), intensities_text(want.answers[i].intensities));
      EXPECT_EQ(each[i].difference, want.answers[i].difference);
    }
  }
  EXPECT_EQ(snap.nearest({40, 92, 51}, 2).answers[0].key, "lichen") << "ties in key byte order";
}

// nearest_places() names each answer by its place in records(): over
// lists large enough for the index to file them in an order of its own,
// loaded from a database and adopted with records it cannot show among
// them (a value of the wrong size), the place's record is nearest_each()'s.
TEST_F(ColourSnapshotTest, NearestPlacesAreTheRecordsOfNearestEach) {
  std::string list;
  std::vector<SnapshotRecord> adopted;
  for (int i = 0; i < 700; ++i) {
    const int r = i * 67 % 256, g = i * 151 % 256, b = i * 29 % 256;
    const std::string name = "tone " + std::to_string(i * 7919 % 1000);
    list += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + name + "\n";
    adopted.push_back({name, test::value_bytes(r, g, b)});
    if (i % 50 == 3) adopted.push_back({"broken " + std::to_string(i), "xyz"});
  }
  build(list);
  ColourSnapshot loaded, held;
  ASSERT_TRUE(loaded.load(dir_ / "c")) << loaded.error_text();
  held.adopt("held", adopted, FileIdentity());
  bool handed = false;
  held.nearest_places({1, 2, 3}, 0, [&handed](std::size_t, const ColourValue&, double) { handed = true; });
  EXPECT_FALSE(handed) << "a count of 0 answers nothing";
  for (const ColourSnapshot* snap : {&loaded, &held}) {
    for (const Rgb8 target : {Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, Rgb8{128, 128, 128}, Rgb8{201, 17, 90}, Rgb8{3, 250, 7}}) {
      for (const std::size_t count : {1u, 3u, 40u}) {
        std::vector<NearColour> each, places;
        snap->nearest_each(target, count, [&each](std::string_view key, const ColourValue& c, double d) {
          each.push_back({std::string(key), c, d});
        });
        snap->nearest_places(target, count, [&](std::size_t place, const ColourValue& c, double d) {
          ASSERT_LT(place, snap->records().size());
          places.push_back({snap->records()[place].key, c, d});
        });
        ASSERT_EQ(places.size(), each.size());
        ASSERT_EQ(each.size(), count);
        for (std::size_t i = 0; i < each.size(); ++i) {
          EXPECT_EQ(places[i].key, each[i].key) << snap->base() << " answer " << i << " of " << count;
          EXPECT_EQ(intensities_text(places[i].intensities), intensities_text(each[i].intensities));
          EXPECT_EQ(places[i].difference, each[i].difference);
        }
      }
    }
  }
  EXPECT_EQ(held.records().size(), adopted.size());
}

TEST_F(ColourSnapshotTest, HoldsNoLockAndSeesARebuild) {
  ColourSnapshot snap;
  ASSERT_TRUE(snap.load(dir_ / "c")) << snap.error_text();
  FileIdentity now;
  ASSERT_TRUE(file_identity(dir_ / "c.pag", &now));
  EXPECT_EQ(now, snap.identity()) << "nothing changed yet";

  // No lock is held: a builder's exclusive lock is granted at once.
  const int fd = ::open((dir_ / "c.dir").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the snapshot still holds the .dir lock";
  ::close(fd);

  // A build runs to its end while the snapshot is held, and the snapshot
  // sees that the file it read was replaced; it still answers from memory.
  test::write_file(dir_ / "c.txt", "1 2 3 Soot\n");
  const auto r = test::run({"/usr/bin/timeout", "20", test::tintab_path(), "out", "c.txt"}, {.cwd = dir_.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(file_identity(dir_ / "c.pag", &now));
  EXPECT_NE(now, snap.identity());
  EXPECT_EQ(snap.nearest({40, 92, 51}, 1).answers.at(0).key, "lichen");

  ColourSnapshot fresh;
  ASSERT_TRUE(fresh.load(dir_ / "c"));
  EXPECT_EQ(fresh.identity(), now);
  EXPECT_NE(fresh.find("soot"), nullptr);
  EXPECT_EQ(snap.find("soot"), nullptr);
}

TEST_F(ColourSnapshotTest, AFailedLoadHoldsNothing) {
  ColourSnapshot snap;
  ASSERT_TRUE(snap.load(dir_ / "c"));
  EXPECT_FALSE(snap.load(dir_ / "missing"));
  EXPECT_FALSE(snap.loaded());
  EXPECT_EQ(snap.error_number(), ENOENT);
  EXPECT_EQ(snap.size(), 0u);
  EXPECT_FALSE(snap.nearest({1, 2, 3}, 1).status.ok());
  bool handed = false;
  snap.nearest_each({1, 2, 3}, 1, [&handed](std::string_view, const ColourValue&, double) { handed = true; });
  EXPECT_FALSE(handed) << "answers from no snapshot";

  test::write_file(dir_ / "empty.dir", "");
  test::write_file(dir_ / "empty.pag", "");
  EXPECT_FALSE(snap.load(dir_ / "empty"));
  EXPECT_TRUE(snap.never_built());
}

// A colour with a field out of 0 to 255 cannot be passed by mistake: braced
// constants out of range do not compile, and a ColourValue is checked.
template <typename Db>
concept TakesBraced300 = requires(const Db& db) { db.nearest({300, 0, 0}, std::size_t{1}); };
static_assert(!TakesBraced300<ColourDatabase>);
static_assert(!TakesBraced300<ColourSnapshot>);

TEST_F(ColourSnapshotTest, RefusesColoursOutOfRange) {
  ColourDatabase db;
  ASSERT_TRUE(db.open(dir_ / "c"));
  struct Case {
    ColourValue colour;
    const char* reason;  // nullptr: answered
  };
  const Case cases[] = {
      {{300, 0, 0}, "the colour 300 0 0 is out of range: each intensity must be 0 to 255"},
      {{65535, 0, 0}, "the colour 65535 0 0 is out of range: each intensity must be 0 to 255"},
      {{0, 256, 0}, "the colour 0 256 0 is out of range: each intensity must be 0 to 255"},
      {{40, 92, 51}, nullptr},
      {{255, 255, 255}, nullptr},
  };
  for (const Case& c : cases) {
    const NearResult result = db.nearest(c.colour, 1);
    if (c.reason == nullptr) {
      EXPECT_TRUE(result.status.ok()) << result.status.reason;
      EXPECT_EQ(result.answers.size(), 1u);
    } else {
      EXPECT_FALSE(result.status.ok());
      EXPECT_EQ(result.status.system_error, EDOM);
      EXPECT_EQ(result.status.reason, c.reason);
      EXPECT_TRUE(result.answers.empty());
    }
  }
  EXPECT_FALSE(rgb8_from_ints(256, 0, 0));
  EXPECT_FALSE(rgb8_from_ints(0, -1, 0));
  EXPECT_EQ(rgb8_from_ints(1, 2, 255), (Rgb8{1, 2, 255}));
  EXPECT_EQ(rgb8_from_record({65535, 257, 0}), (Rgb8{255, 1, 0}));
  EXPECT_FALSE(rgb8_from_record({300, 0, 0})) << "not a value a list line writes";
}

}  // namespace
}  // namespace tintab
