// colour_db_test.cc - the reader library: lookups, going through records, and
// the shared lock that keeps a reader out of a database while it is built.
#include "colour_db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "test_support.h"

namespace tintab {
namespace {

using test::ScratchDir;

// Builds a small database with the real tintab program before each test, then drives
// ColourDatabase against it: single lookups, a walk over the records, refused files, and the lock
// shared with builders. SetUp writes the list into a scratch folder owned by the fixture and runs
// the builder there, so a test starts from the same four records and may overwrite them freely.
// Tests that need other contents rewrite the list or the records in place.
class ColourDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_ / "c.txt", "231 244 250 Harbour Fog\n40 92 51 Moss\n1 2 3 haze \n4 5 6 \xC9t\xC9\n");
    const auto r = test::run({test::tintab_path(), "out", "c.txt"}, {.cwd = dir_.path()});
    // A fatal failure here makes gtest skip the test body, so no test runs against a half-made
    // database.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ScratchDir dir_;
};

TEST_F(ColourDbTest, LooksUpNamesFoldedLikeTheBuilder) {
  ColourDatabase db;
  ASSERT_TRUE(db.open(dir_ / "c")) << db.error_text();
  struct Case {
    std::string name;
    LookupResult result;
    ColourValue value;
  };
  // Expected values are the list's numbers times 257, so 231 is stored as 59367.
  const Case cases[] = {
      {"harbour fog", LookupResult::found, {231 * 257, 244 * 257, 250 * 257}},
      {"HARBOUR Fog", LookupResult::found, {231 * 257, 244 * 257, 250 * 257}},
      {"MOSS", LookupResult::found, {40 * 257, 92 * 257, 51 * 257}},
      {"haze ", LookupResult::found, {257, 514, 771}},
      {"haze", LookupResult::missing, {}},  // the stored key keeps its trailing blank
      {"\xC9T\xC9", LookupResult::found, {4 * 257, 5 * 257, 6 * 257}},
      {"\xE9t\xE9", LookupResult::missing, {}},  // only A-Z fold
      {"", LookupResult::missing, {}},
  };
  for (const Case& c : cases) {
    // Starts at 1, which no expected field equals, so a lookup that says found without filling v
    // fails below.
    ColourValue v{1, 1, 1};
    ASSERT_EQ(db.lookup(c.name, &v), c.result) << c.name;
    if (c.result == LookupResult::found) {
      EXPECT_EQ(v.red, c.value.red) << c.name;
      EXPECT_EQ(v.green, c.value.green) << c.name;
      EXPECT_EQ(v.blue, c.value.blue) << c.name;
    }
  }
  ColourValue v{};
  // The explicit length 5 keeps the zero byte in the name; built from a plain C string it would be
  // "moss" and be found.
  EXPECT_EQ(db.lookup(std::string("moss\0", 5), &v), LookupResult::missing) << "no terminating zero in keys";
}

TEST_F(ColourDbTest, GoesThroughEveryRecord) {
  ColourDatabase db;
  ASSERT_TRUE(db.open(dir_ / "c"));
  std::map<std::string, std::string> seen;
  const ReadStatus read = db.for_each_record([&](std::string_view k, std::string_view v) {
    // The map makes its own strings from both views, so the comparison below does not depend on
    // the views outliving the visit.
    seen.emplace(k, v);
    return true;
  });
  EXPECT_TRUE(read.ok()) << read.reason;
  EXPECT_EQ(read.records_read, 4u);
  EXPECT_EQ(seen, test::read_records(dir_ / "c"));
  EXPECT_EQ(seen.size(), 4u);
  int visits = 0;
  // Returns true for the first record and false for the second, so two of the four are visited.
  db.for_each_record([&](std::string_view, std::string_view) { return ++visits < 2; });
  EXPECT_EQ(visits, 2) << "stops when the visitor says so";
}

TEST_F(ColourDbTest, ReportsMalformedValuesAndOpenFailures) {
  // Three bytes cannot be a colour value, which takes 6.
  test::write_records(dir_ / "c", {{"short", "abc"}});
  ColourDatabase db;
  ASSERT_TRUE(db.open(dir_ / "c"));
  ColourValue v{7, 7, 7};
  EXPECT_EQ(db.lookup("SHORT", &v), LookupResult::malformed);
  // A malformed record must leave the caller's value as it was.
  EXPECT_EQ(v.red, 7);
  // fetch() hands back the raw bytes, with no check on their size.
  EXPECT_EQ(db.fetch("short"), std::optional<std::string>("abc"));

  ColourDatabase missing;
  EXPECT_FALSE(missing.open(dir_ / "nothing"));
  EXPECT_EQ(missing.error_number(), ENOENT);
  EXPECT_EQ(missing.error_text(), "No such file or directory");
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.lookup("moss", &v), LookupResult::unreadable) << "a database that is not open holds nothing";

  test::write_file(dir_ / "bad.dir", "");
  test::write_file(dir_ / "bad.pag", std::string(4096, 'x'));
  ColourDatabase bad;
  EXPECT_FALSE(bad.open(dir_ / "bad"));
  // The files open but their contents are refused, so there is no system error to report and the
  // text stands on its own.
  EXPECT_EQ(bad.error_number(), 0);
  EXPECT_EQ(bad.error_text(), "Bad magic number");
}

TEST_F(ColourDbTest, ReaderAndBuilderTakeTurns) {
  // A builder run waits while the database is open for reading...
  auto db = std::make_unique<ColourDatabase>();
  ASSERT_TRUE(db->open(dir_ / "c"));
  test::write_file(dir_ / "c.txt", "9 9 9 Added\n");
  test::RunResult r;
  // r belongs to this thread until join(), so the test reads it only afterwards.
  std::thread builder([&] { r = test::run({test::tintab_path(), "out", "c.txt"}, {.cwd = dir_.path()}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ColourValue v{};
  EXPECT_EQ(db->lookup("added", &v), LookupResult::missing);
  // Must come before join(): the builder waits for this reader's lock, and joining first would
  // never return.
  db.reset();
  builder.join();
  EXPECT_EQ(r.status, 0);

  // ...and a reader waits while a builder holds the lock.
  const int fd = ::open((dir_ / "c.dir").c_str(), O_RDONLY | O_CLOEXEC);
  // flock() locks belong to the open file, not the process, so this descriptor can shut out a
  // reader in the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Atomic because the main thread reads it while the reader may be setting it.
  std::atomic<bool> opened{false};
  std::thread reader([&] {
    ColourDatabase late;
    opened = late.open(dir_ / "c");
    ColourValue added{};
    EXPECT_EQ(late.lookup("ADDED", &added), LookupResult::found);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(opened);
  ::close(fd);
  reader.join();
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace tintab
