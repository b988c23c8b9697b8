// damage_test.cc - damaged databases, the way disks, bad copies and crashed
// editors leave them: every mode of tintab-dump and an update by tintab
// either give exactly what the healthy database gives, or say that it is
// damaged and fail; --salvage rescues what is left and invents nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "colour_db.h"
#include "gdbm_format.h"
#include "pag_bytes.h"
#include "test_support.h"

namespace tintab::test {
namespace {

namespace fs = std::filesystem;
using Records = std::map<std::string, std::string>;

// A list of `n` generated names with scattered colours, and its records.
std::string generated_list(int n, Records* records) {
  std::mt19937 random(7);
  static const char* const kFirst[] = {"quiet", "rough", "glossy", "early", "faint", "bold", "worn", "clear"};
  static const char* const kSecond[] = {"slate", "meadow", "pebble", "lantern", "orchard", "canal", "kelp", "dune"};
  std::string text = "! generated for the damage tests\n";
  for (int i = 0; i < n; ++i) {
    const int r = static_cast<int>(random() % 256), g = static_cast<int>(random() % 256),
              b = static_cast<int>(random() % 256);
    const std::string name = std::string(kFirst[i % 8]) + " " + kSecond[(i / 8) % 8] + " " + std::to_string(i);
    text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + name + "\n";
    (*records)[name] = value_bytes(r, g, b);
  }
  return text;
}

struct Damage {
  std::string name;
  std::function<void(std::string& pag)> apply;
  bool always_seen;  // the provider must notice it
};

void overwrite(std::string& pag, std::size_t at, const std::string& bytes) {
  if (at >= pag.size()) return;
  pag.replace(at, std::min(bytes.size(), pag.size() - at), bytes.substr(0, pag.size() - at));
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

void flip_bytes(std::string& pag, int count, unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) pag[random() % pag.size()] ^= static_cast<char>(0xff);
}

std::vector<Damage> damage_kinds() {
  std::vector<Damage> kinds = {
      {"truncated to 95%", [](std::string& p) { p.resize(p.size() * 95 / 100); }, true},
      {"truncated to 60%", [](std::string& p) { p.resize(p.size() * 60 / 100); }, true},
      {"truncated to 30%", [](std::string& p) { p.resize(p.size() * 30 / 100); }, true},
      {"truncated to one block", [](std::string& p) { p.resize(4096); }, true},
      {"truncated to 100 bytes", [](std::string& p) { p.resize(100); }, true},
      {"a zeroed block in the middle", [](std::string& p) { overwrite(p, p.size() / 2 / 4096 * 4096, std::string(4096, '\0')); }, true},
      {"a block of random bytes", [](std::string& p) { overwrite(p, p.size() / 3 / 4096 * 4096, random_bytes(4096, 1)); }, true},
      {"50 blocks of random bytes",
       [](std::string& p) {
         for (unsigned i = 0; i < 50; ++i) overwrite(p, (p.size() / 4 + i * 8192) / 4096 * 4096, random_bytes(4096, 100 + i));
       },
       true},
      {"64 flipped bytes", [](std::string& p) { flip_bytes(p, 64, 9); }, true},
      {"a zeroed header", [](std::string& p) { overwrite(p, 0, std::string(512, '\0')); }, true},
      {"a text file", [](std::string& p) { p = "this is not a database\n"; }, true},
  };
  // Single flipped bytes land anywhere: in a bucket's structure (seen) or in
  // a value's bytes (a record that another writer could have stored).
  for (unsigned seed = 1; seed <= 12; ++seed)
    kinds.push_back({"one flipped byte, seed " + std::to_string(seed), [seed](std::string& p) { flip_bytes(p, 1, seed); }, false});
  return kinds;
}

// True when a shown line is a healthy record, or one that the provider read
// from bytes the damage changed: its key stands in the damaged file where,
// within the key and the 6 value bytes after it, some byte differs from the
// healthy file. No line may come from bytes the damage left alone.
bool healthy_or_from_damaged_bytes(const std::string& line, const std::set<std::string>& healthy_lines,
                                   const std::string& healthy_pag, const std::string& damaged_pag) {
  if (healthy_lines.count(line)) return true;
  std::size_t field = 0;
  for (int blanks = 0; blanks < 3 && field != std::string::npos; ++blanks) field = line.find(' ', field + (blanks > 0));
  if (field == std::string::npos) return false;
  const std::string key = line.substr(field + 1);
  for (std::size_t at = damaged_pag.find(key); at != std::string::npos; at = damaged_pag.find(key, at + 1)) {
    const std::size_t end = std::min(at + key.size() + 6, damaged_pag.size());
    for (std::size_t i = at; i < end; ++i)
      if (i >= healthy_pag.size() || healthy_pag[i] != damaged_pag[i]) return true;
  }
  return false;
}

bool says_damaged(const std::string& err) {
  return err.find("is damaged (") != std::string::npos || err.find("cannot be shown") != std::string::npos ||
         err.find("unable to open colour database") != std::string::npos;
}

class DamageTest : public ::testing::TestWithParam<bool> {
 protected:
  // The healthy database "h": built fresh by tintab, or (the parameter)
  // with gdbm's default 4 KiB buckets, as an earlier version made it.
  void SetUp() override {
    const std::string list = generated_list(4000, &healthy_);
    write_file(dir_ / "h.txt", list);
    if (GetParam()) {
      write_file(dir_ / "h.dir", "");
      write_file(dir_ / "h.pag", "");
      Records folded;
      for (const auto& [name, value] : healthy_) folded[colour_key(name)] = value;
      write_records(dir_ / "h", folded);
    } else {
      ASSERT_EQ(run({tintab_path(), "out", "h.txt"}, {.cwd = dir_.path()}).status, 0);
    }
    fs::create_directory(dir_ / "tmp");
    env_ = {"TMPDIR=" + (dir_ / "tmp")};
    plain_ = dump({"h"});
    named_ = dump({"h", "Quiet Slate 0", "Bold Dune 3005", "WORN DUNE 3966"});
    near_ = dump({"--near=#4a7a3c", "--count=10", "h"});
    ASSERT_EQ(plain_.status, 0);
    ASSERT_EQ(named_.status, 0);
    ASSERT_EQ(near_.status, 0);
    ASSERT_EQ(lines_of(plain_.out).size(), healthy_.size());
    write_file(dir_ / "d.txt", "1 2 3 Newly Added\n4 5 6 Second Addition\n");
  }

  RunResult dump(std::vector<std::string> args) {
    args.insert(args.begin(), tintab_dump_path());
    return run(args, {.cwd = dir_.path(), .env = env_});
  }

  ScratchDir dir_;
  Records healthy_;
  std::vector<std::string> env_;
  RunResult plain_, named_, near_;
};

TEST_P(DamageTest, EveryModeGivesTheHealthyAnswerOrSaysItIsDamaged) {
  const std::string pag = read_file(dir_ / "h.pag");
  const std::string dir_file = read_file(dir_ / "h.dir");
  const std::set<std::string> healthy_lines = lines_of(plain_.out);
  for (const Damage& damage : damage_kinds()) {
    SCOPED_TRACE(damage.name);
    std::string damaged = pag;
    damage.apply(damaged);
    write_file(dir_ / "d.pag", damaged);
    write_file(dir_ / "d.dir", dir_file);

    // The plain dump, names and --near.
    const RunResult plain = dump({"d"});
    const RunResult named = dump({"d", "Quiet Slate 0", "Bold Dune 3005", "WORN DUNE 3966"});
    const RunResult near = dump({"--near=#4a7a3c", "--count=10", "d"});
    const std::pair<const RunResult*, const RunResult*> modes[] = {{&plain, &plain_}, {&named, &named_}, {&near, &near_}};
    for (const auto& [got, want] : modes) {
      if (got->status == 0) {
        EXPECT_EQ(got->out, want->out);
        EXPECT_EQ(got->err, "");
      } else {
        EXPECT_EQ(got->status, 1);
        EXPECT_TRUE(says_damaged(got->err) || got->err.find("no colour") != std::string::npos) << got->err;
      }
    }
    if (damage.always_seen) {
      EXPECT_EQ(plain.status, 1) << "the dump took a damaged database for a whole one";
    }
    // Whatever the dump shows is a record of the healthy database.
    for (const std::string& line : lines_of(plain.out))
      EXPECT_TRUE(healthy_or_from_damaged_bytes(line, healthy_lines, pag, damaged)) << line;

    // --salvage reads a copy: it changes nothing, and invents no record
    // from the parts the damage did not touch.
    const RunResult salvage = dump({"--salvage", "d"});
    const std::set<std::string> rescued = lines_of(salvage.out);
    for (const std::string& line : rescued)
      EXPECT_TRUE(healthy_or_from_damaged_bytes(line, healthy_lines, pag, damaged)) << "invented: " << line;
    if (salvage.status == 0) {
      EXPECT_EQ(salvage.out, plain_.out);
    } else {
      EXPECT_EQ(salvage.status, 1);
      EXPECT_FALSE(salvage.err.empty());
    }
    if (plain.status == 0 && plain.out == plain_.out) {
      EXPECT_EQ(salvage.out, plain_.out);
    }
    EXPECT_TRUE(read_file(dir_ / "d.pag") == damaged) << "salvage changed the database";
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "salvage left its copy";

    // An update either keeps every old key and adds the new records, or
    // changes nothing.
    const RunResult update = run({tintab_path(), "out", "d.txt"}, {.cwd = dir_.path()});
    if (update.status == 0) {
      EXPECT_EQ(update.err, "");
      const Records after = read_records(dir_ / "d");
      for (const auto& [name, value] : healthy_) EXPECT_TRUE(after.count(colour_key(name))) << name;
      EXPECT_EQ(after.at("newly added"), value_bytes(1, 2, 3));
      EXPECT_EQ(after.at("second addition"), value_bytes(4, 5, 6));
    } else {
      EXPECT_EQ(update.status, 1);
      EXPECT_TRUE(update.err.find("unable to update damaged dbm file \"d.pag\" (") != std::string::npos ||
                  update.err.find("unable to open dbm database \"d\"") != std::string::npos)
          << update.err;
      EXPECT_TRUE(read_file(dir_ / "d.pag") == damaged) << "a refused update changed the .pag";
      EXPECT_TRUE(read_file(dir_ / "d.dir") == dir_file);
      EXPECT_FALSE(file_exists(dir_ / "d.pag.tintab-new"));
    }
    if (damage.always_seen) {
      EXPECT_EQ(update.status, 1) << "the update carried damage into a commit";
    }
  }
}

// What the provider's recovery gives back from a database with 50 blocks of
// random bytes in its middle: most of it, with the loss counted.
TEST_P(DamageTest, SalvageRescuesMostOfABadlyDamagedDatabase) {
  std::string pag = read_file(dir_ / "h.pag");
  for (unsigned i = 0; i < 5; ++i) overwrite(pag, (pag.size() / 3 + i * 12288) / 4096 * 4096, random_bytes(4096, 40 + i));
  write_file(dir_ / "d.pag", pag);
  fs::copy_file(dir_ / "h.dir", dir_ / "d.dir");
  const RunResult plain = dump({"d"});
  const RunResult salvage = dump({"--salvage", "d"});
  EXPECT_EQ(salvage.status, 1);
  const std::size_t rescued = lines_of(salvage.out).size();
  EXPECT_GT(rescued, lines_of(plain.out).size()) << "salvage found no more than a plain walk";
  EXPECT_GT(rescued, healthy_.size() * 3 / 4);
  EXPECT_NE(salvage.err.find(tintab_dump_path() + ":  salvaged " + std::to_string(rescued) + " records from \"d\", which is damaged ("),
            std::string::npos)
      << salvage.err;

  // The recipe: the rescued list builds a new database that reads whole.
  write_file(dir_ / "rescued.txt", salvage.out);
  ASSERT_EQ(run({tintab_path(), "out", "rescued.txt"}, {.cwd = dir_.path()}).status, 0);
  const RunResult check = dump({"rescued"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, salvage.out);

  const RunResult whole = dump({"--salvage", "h"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, plain_.out);
  EXPECT_EQ(whole.err, tintab_dump_path() + ":  salvaged 4000 records from \"h\", which is whole\n");
}

// A free-list entry set to live data: the provider would hand that space out
// again, and the next store would write over what is there. The dump says
// that the database is damaged, and an update that splits buckets is
// refused with both files left byte for byte.
TEST_P(DamageTest, AFreeListEntryOverLiveDataIsDamage) {
  const std::string pag = read_file(dir_ / "h.pag");
  const std::string dir_file = read_file(dir_ / "h.dir");
  // gdbm's header (gdbm_format.h): the directory, the bucket size.
  const gdbm::FileHeader header = header_of(pag);
  ASSERT_EQ(header.magic, gdbm::kMagic64);
  const std::int64_t dir = header.dir;
  const std::int32_t dir_size = header.dir_size;
  const std::int32_t bucket_size = header.bucket_size;
  const std::int64_t first_bucket = directory_entry(pag, header, 0);
  const std::int64_t last_bucket = directory_entry(pag, header, static_cast<std::size_t>(dir_size) / gdbm::kDirEntryBytes - 1);
  ASSERT_NE(first_bucket, last_bucket);
  // The first record of the first bucket.
  const gdbm::BucketElement first = first_record(pag, header, first_bucket);
  ASSERT_FALSE(first.empty());
  const std::int64_t record = first.data_pointer;
  const std::int32_t key_size = first.key_size, value_size = first.data_size;

  struct Target {
    const char* name;
    std::int32_t size;
    std::int64_t at;
  };
  const Target targets[] = {{"a live key", key_size, record},
                            {"a live value", value_size, record + key_size},
                            {"a live bucket", bucket_size, first_bucket},
                            {"the directory", dir_size, dir}};
  // The entry: the first of the last bucket's own list, or of the header's.
  struct List {
    const char* name;
    FreeList list;
  };
  const List lists[] = {{"a bucket's free-list entry", bucket_free_list(last_bucket)},
                        {"a header free-list entry", header_free_list(header)}};
  // Enough new names to split every bucket.
  Records more;
  write_file(dir_ / "s.txt", generated_list(12000, &more));
  for (const List& list : lists) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(list.name) + " set to " + target.name);
      std::string damaged = pag;
      set_first_free_entry(&damaged, list.list, target.size, target.at);
      write_file(dir_ / "s.pag", damaged);
      write_file(dir_ / "s.dir", dir_file);
      const RunResult plain = dump({"s"});
      EXPECT_EQ(plain.status, 1);
      EXPECT_NE(plain.err.find("colour database \"s\" is damaged (two parts of the file overlap: "), std::string::npos) << plain.err;
      const RunResult update = run({tintab_path(), "out", "s.txt"}, {.cwd = dir_.path()});
      EXPECT_EQ(update.status, 1);
      EXPECT_NE(update.err.find("unable to update damaged dbm file \"s.pag\" (two parts of the file overlap: "), std::string::npos) << update.err;
      EXPECT_TRUE(read_file(dir_ / "s.pag") == damaged) << "a refused update changed the .pag";
      EXPECT_TRUE(read_file(dir_ / "s.dir") == dir_file) << "a refused update changed the .dir";
      std::cout << "[ overlap  ] " << list.name << " set to " << target.name << ": dump " << plain.status << ", update "
                << update.status << ": " << plain.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamageTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OldFourKiBBuckets" : "FreshBuild"; });

// A read that fails under the provider (an I/O error) ends the walk with an
// error, in the dump and in the builder's check, never as the end of the data.
TEST(DamageIo, AFailedReadIsAnErrorNotTheEnd) {
  ScratchDir dir;
  Records healthy;
  write_file(dir / "c.txt", generated_list(3000, &healthy));
  write_file(dir / "c.dir", "");
  write_file(dir / "c.pag", "");
  Records folded;
  for (const auto& [name, value] : healthy) folded[colour_key(name)] = value;
  write_records(dir / "c", folded);
  const std::vector<std::string> failing_reads = {"LD_PRELOAD=" FAIL_IO_PRELOAD, "FAIL_NO_MMAP=1",
                                                  "FAIL_READ_AFTER=12"};
  std::vector<std::string> env = failing_reads;
  env.push_back("FAIL_READ_SUFFIX=c.pag");
  const RunResult r = run({tintab_dump_path(), "c"}, {.cwd = dir.path(), .env = env});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(":  colour database \"c\" is damaged (File read error (Input/output error)); "),
            std::string::npos)
      << r.err;
  EXPECT_LT(lines_of(r.out).size(), healthy.size());

  const std::string before = read_file(dir / "c.pag");
  write_file(dir / "new.txt", "1 1 1 one more\n");
  fs::copy_file(dir / "new.txt", dir / "c.txt", fs::copy_options::overwrite_existing);
  env = failing_reads;
  env.push_back("FAIL_READ_SUFFIX=c.pag.tintab-new");
  const RunResult u = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path(), .env = env});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.err.find(":  unable to update damaged dbm file \"c.pag\" (File read error (Input/output error))\n"),
            std::string::npos)
      << u.err;
  EXPECT_TRUE(read_file(dir / "c.pag") == before);
  EXPECT_FALSE(file_exists(dir / "c.pag.tintab-new"));
}

// --salvage removes its private copy and folder when a signal ends it: here
// the .pag is a FIFO, so that the run waits in the middle of its copy.
TEST(DamageSalvage, ASignalRemovesThePrivateCopy) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    write_file(dir / "c.dir", "");
    ASSERT_EQ(::mkfifo((dir / "c.pag").c_str(), 0600), 0);
    std::atomic<pid_t> pid{0};
    RunResult r;
    std::thread salvage([&] {
      r = run({tintab_dump_path(), "--salvage", "c"},
              {.cwd = dir.path(), .env = {"TMPDIR=" + (dir / "tmp")}, .started = &pid});
    });
    const int fifo = ::open((dir / "c.pag").c_str(), O_WRONLY | O_CLOEXEC);  // waits for the run to open it
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, "GDBM", 4), 4);
    // The copy exists once the first bytes have gone into it.
    bool copying = false;
    for (int i = 0; i < 500 && !copying; ++i) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir / "tmp", ignored))
        if (fs::file_size(entry.path() / "copy.pag", ignored) == 4) copying = true;
      if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, sig);
    salvage.join();
    ::close(fifo);
    EXPECT_TRUE(copying) << "no private copy was made";
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the private copy was left";
  }
}

// A damaged bucket directory that sends gdbm's walk round in circles (an
// input the fuzz target found): the walk is stopped as damage, in the
// library, the dump, --near and the builder's check, and never hangs.
TEST(DamageWalk, AWalkThatGoesRoundInCirclesEnds) {
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 600; ++i) records.emplace_back("tone " + std::to_string(i * 7919 % 10007), value_bytes(i % 256, (i * 3) % 256, (i * 11) % 256));
  write_file(dir / "c.dir", "");
  write_file(dir / "c.pag", "");
  write_records_in_order(dir / "c", records);
  // The fuzz target's input: edits of a 3-byte offset and a byte to XOR.
  const unsigned char input[] = {
      0x74, 0x6f, 0x6e, 0x65, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x3b, 0x26, 0x26, 0x74, 0x6f, 0x6e,
      0x26, 0x26, 0x26, 0x26, 0x26, 0x28, 0xe9, 0x69, 0x00, 0x74, 0x6f, 0x0f, 0x00, 0x00, 0x00, 0x6e,
      0x65, 0x20, 0x74, 0x6f, 0x6e, 0x65, 0x01, 0xd2, 0x00, 0x26, 0x26, 0x26, 0x20, 0x38, 0x26, 0x39,
      0x30, 0x31, 0x00, 0x00, 0x00, 0x00, 0xff};
  std::string pag = read_file(dir / "c.pag");
  for (std::size_t pos = 1; pos + 4 <= sizeof input; pos += 4) {
    const std::size_t at = (std::size_t{input[pos]} << 16 | std::size_t{input[pos + 1]} << 8 | input[pos + 2]) % pag.size();
    pag[at] = static_cast<char>(pag[at] ^ input[pos + 3]);
  }
  write_file(dir / "c.pag", pag);

  ColourDatabase db;
  ASSERT_TRUE(db.open(dir / "c"));
  const ReadStatus walk = db.for_each_record([](std::string_view, std::string_view) { return true; });
  EXPECT_FALSE(walk.ok());
  db.close();  // its shared lock would hold the builder back
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"c"}, {"--near=102030", "c"}}) {
    const RunResult r = run([&] {
      std::vector<std::string> a = {tintab_dump_path()};
      a.insert(a.end(), args.begin(), args.end());
      return a;
    }(), {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("colour database \"c\" is damaged (the walk "), std::string::npos) << r.err;
  }
  write_file(dir / "c.txt", "1 2 3 more\n");
  const RunResult u = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.err.find("unable to update damaged dbm file \"c.pag\" ("), std::string::npos) << u.err;
  EXPECT_TRUE(read_file(dir / "c.pag") == pag);
}

// A .pag cut short before the end of its bucket directory, which gdbm's
// open calls only a malformed header, is damage, and every command says
// what is missing: the dump, tintab-diff, --salvage and an update, which
// leaves both files as they were.
TEST(DamageCut, APagCutBeforeItsDirectorySaysWhatIsMissing) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 moss\n4 5 6 fern\n");
  ASSERT_EQ(run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()}).status, 0);
  const std::string pag = read_file(dir / "c.pag");
  // A fresh build of 16 KiB blocks: the header in the first, the directory
  // in the second, the bucket after it.
  ASSERT_EQ(header_of(pag).block_size, 16384);
  ASSERT_EQ(header_of(pag).dir, 16384);
  fs::create_directory(dir / "tmp");
  const std::string diff_path = (fs::path(tintab_dump_path()).parent_path() / "tintab-diff").string();
  const std::pair<std::size_t, std::string> cuts[] = {
      {100, "the file ends at byte 100, inside its header (bytes 0 to 16383) and before the end of its bucket directory "
            "(bytes 16384 to 32767): all 16384 bytes of the directory are missing"},
      {16384, "the file ends at byte 16384, before the end of its bucket directory (bytes 16384 to 32767): all 16384 "
              "bytes of the directory are missing"},
      {20000, "the file ends at byte 20000, before the end of its bucket directory (bytes 16384 to 32767): 12768 bytes "
              "of the directory are missing"},
      {32768, "the file ends at byte 32768, where its bucket directory (bytes 16384 to 32767) ends: nothing after the "
              "directory is there"},
  };
  for (const auto& [size, reason] : cuts) {
    SCOPED_TRACE(size);
    write_file(dir / "c.pag", pag.substr(0, size));
    const std::string cut = read_file(dir / "c.pag");
    const std::string dir_file = read_file(dir / "c.dir");
    const RunResult plain = run({tintab_dump_path(), "c"}, {.cwd = dir.path()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, tintab_dump_path() + ":  colour database \"c\" is damaged (" + reason + "); 0 records read before the error\n");
    const RunResult diff = run({diff_path, "c.txt", "c"}, {.cwd = dir.path()});
    EXPECT_EQ(diff.status, 2);
    EXPECT_EQ(diff.err, diff_path + ":  colour database \"c\" is damaged (" + reason + "); 0 records read before the error\n");
    const RunResult salvage = run({tintab_dump_path(), "--salvage", "c"}, {.cwd = dir.path(), .env = {"TMPDIR=" + (dir / "tmp")}});
    EXPECT_EQ(salvage.status, 1);
    EXPECT_NE(salvage.err.find("\"c.pag\" is damaged (" + reason + ")"), std::string::npos) << salvage.err;
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    const RunResult update = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(update.status, 1);
    EXPECT_EQ(update.err, tintab_path() + ":  unable to update damaged dbm file \"c.pag\" (" + reason + ")\n");
    EXPECT_TRUE(read_file(dir / "c.pag") == cut);
    EXPECT_TRUE(read_file(dir / "c.dir") == dir_file);
  }
}

// The library's contract: errors surface from every call that reads.
TEST(DamageLibrary, ErrorsSurfaceFromEveryCallThatReads) {
  ScratchDir dir;
  Records healthy;
  generated_list(3000, &healthy);
  Records folded;
  for (const auto& [name, value] : healthy) folded[colour_key(name)] = value;
  write_file(dir / "c.dir", "");
  write_file(dir / "c.pag", "");
  write_records(dir / "c", folded);
  std::string pag = read_file(dir / "c.pag");
  pag.resize(pag.size() * 60 / 100);
  write_file(dir / "c.pag", pag);

  ColourDatabase db;
  ASSERT_TRUE(db.open(dir / "c")) << db.error_text();
  std::size_t visits = 0;
  const ReadStatus walk = db.for_each_record([&](std::string_view, std::string_view) {
    ++visits;
    return true;
  });
  EXPECT_FALSE(walk.ok());
  EXPECT_FALSE(walk.reason.empty());
  EXPECT_EQ(walk.records_read, visits);
  EXPECT_LT(visits, healthy.size());

  const NearResult near = db.nearest({10, 20, 30}, 5);
  EXPECT_FALSE(near.status.ok());
  EXPECT_TRUE(near.answers.empty()) << "answers from part of the records";

  // On a fresh handle, each name is found with its value or reported as
  // unreadable; none is called missing, and some cannot be read.
  ColourDatabase fresh;
  ASSERT_TRUE(fresh.open(dir / "c"));
  std::size_t unreadable = 0;
  for (const auto& [name, value] : healthy) {
    ColourValue v{};
    ReadStatus status;
    const LookupResult result = fresh.lookup(name, &v, &status);
    ASSERT_NE(result, LookupResult::missing) << name;
    EXPECT_EQ(result == LookupResult::unreadable, !status.ok());
    if (result == LookupResult::unreadable) {
      ++unreadable;
    } else {
      ColourValue want{};
      decode_colour_value(value.data(), value.size(), &want);
      EXPECT_EQ(v.red, want.red) << name;
    }
  }
  EXPECT_GT(unreadable, 0u);
}

}  // namespace
}  // namespace tintab::test
