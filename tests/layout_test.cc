// layout_test.cc - damage that gdbm's own reads do not report: a bucket
// directory that disagrees with its buckets, a bucket header that lies,
// byte ranges that overlap, a lost bucket; healthy files at every stage of
// growth, which the space accounting must never call damaged; and
// the files around a database: a .dir hard-linked to its .pag, an empty
// .pag, and what a killed --salvage leaves in TMPDIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gdbm_format.h"
#include "gdbm_layout.h"
#include "ndbm_api.h"
#include "test_support.h"

namespace tintab::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The check itself, on small files made in memory.

using gdbm::AvailBlock;
using gdbm::AvailElem;
using gdbm::BucketElement;
using gdbm::BucketHead;
using gdbm::FileHeader;
using gdbm::read_int;
using gdbm::read_offset;
using gdbm::write_int;
using gdbm::write_offset;

// A file in gdbm's layout with 512-byte blocks: the header in block 0, the
// directory in block 1, bucket k in block k + 2, records in block 8 and
// after. Free-list entries and records are (size, offset).
struct MadeFile {
  std::uint32_t magic = gdbm::kMagic64;
  int depth = 2;
  std::vector<int> buckets;         // the directory: the bucket each entry points to
  std::map<int, int> bucket_depth;  // by bucket number
  std::vector<std::pair<int, std::int64_t>> header_free;
  std::vector<std::pair<int, std::int64_t>> chained_free;  // in a second avail block, after the buckets
  std::map<int, std::vector<std::pair<int, std::int64_t>>> bucket_free;
  // A record of 14 key and 6 value bytes in each bucket, 64 bytes apart.
  std::map<int, std::vector<std::pair<int, std::int64_t>>> bucket_records = {
      {0, {{20, record_at(0)}}}, {1, {{20, record_at(1)}}}, {2, {{20, record_at(2)}}}};
  int dir_size = -1;  // -1: as the depth gives

  static std::int64_t bucket_at(int k) { return 512 * (k + 2); }
  static std::int64_t record_at(int k) { return 4096 + 64 * k; }

  std::string bytes() const {
    int most = 0;
    for (const auto& [k, d] : bucket_depth) most = std::max(most, k);
    const std::int64_t chained_at = bucket_at(most + 1);
    std::string b(static_cast<std::size_t>(std::max<std::int64_t>(chained_at + 512, record_at(0) + 1024)), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(b.data());
    const FileHeader header{.magic = magic,
                            .block_size = 512,
                            .dir = 512,
                            .dir_size = dir_size >= 0 ? dir_size : 8 << depth,
                            .dir_bits = depth,
                            .bucket_size = 512,
                            .bucket_elems = 16,
                            .next_block = static_cast<std::int64_t>(b.size())};
    header.encode(bytes);
    // An avail_block with room for 20 entries, and its `entries`.
    const auto avail_block = [&](std::size_t at, const std::vector<std::pair<int, std::int64_t>>& entries, std::int64_t next) {
      write_int(b, at + AvailBlock::kSizeAt, 20);
      write_int(b, at + AvailBlock::kCountAt, static_cast<std::int32_t>(entries.size()));
      write_offset(b, at + AvailBlock::kNextBlockAt, next);
      for (std::size_t i = 0; i < entries.size(); ++i)
        AvailElem{entries[i].first, entries[i].second}.encode(bytes + at + AvailBlock::kTableAt, i);
    };
    avail_block(FileHeader::avail_at(magic), header_free, chained_free.empty() ? 0 : chained_at);
    avail_block(static_cast<std::size_t>(chained_at), chained_free, 0);
    for (std::size_t i = 0; i < buckets.size() && 512 + 8 * i + 8 <= b.size(); ++i)
      write_offset(b, 512 + 8 * i, buckets[i] < 0 ? 1 << 30 : bucket_at(buckets[i]));
    for (const auto& [k, d] : bucket_depth) {
      const auto at = static_cast<std::size_t>(bucket_at(k));
      write_int(b, at + BucketHead::kBitsAt, d);
      for (std::size_t slot = 0; slot < 16; ++slot)
        write_int(b, at + BucketElement::offset_in_bucket(slot) + BucketElement::kHashAt, BucketElement::kEmptyHash);
      if (const auto records = bucket_records.find(k); records != bucket_records.end()) {
        write_int(b, at + BucketHead::kCountAt, static_cast<std::int32_t>(records->second.size()));
        for (std::size_t i = 0; i < records->second.size(); ++i) {
          const std::size_t e = at + BucketElement::offset_in_bucket(i);
          write_int(b, e + BucketElement::kHashAt, static_cast<std::int32_t>(i));
          write_offset(b, e + BucketElement::kDataPointerAt, records->second[i].second);
          write_int(b, e + BucketElement::kKeySizeAt, records->second[i].first - 6);
          write_int(b, e + BucketElement::kDataSizeAt, 6);
        }
      }
      const auto free = bucket_free.find(k);
      if (free == bucket_free.end()) continue;
      write_int(b, at + BucketHead::kAvCountAt, static_cast<std::int32_t>(free->second.size()));
      for (std::size_t i = 0; i < free->second.size(); ++i)
        AvailElem{free->second[i].first, free->second[i].second}.encode(bytes + at + BucketHead::kAvailAt, i);
    }
    return b;
  }
};

LayoutCheck check_bytes(const std::string& b) {
  return check_layout(
      [&b](std::int64_t offset, std::size_t size, void* out) {
        if (offset < 0 || static_cast<std::size_t>(offset) > b.size() || size > b.size() - static_cast<std::size_t>(offset))
          return false;
        std::memcpy(out, b.data() + offset, size);
        return true;
      },
      static_cast<std::int64_t>(b.size()));
}

TEST(LayoutCheck, TellsASoundDirectoryFromEveryKindOfDisagreement) {
  using V = LayoutCheck::Verdict;
  // Directory depth 2: bucket 0 of depth 1 (entries 0 and 1), buckets 1 and 2 of depth 2.
  const MadeFile sound{.buckets = {0, 0, 1, 2}, .bucket_depth = {{0, 1}, {1, 2}, {2, 2}}};
  struct Case {
    const char* name;
    std::function<void(MadeFile&)> change;
    V verdict;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"sound", [](MadeFile&) {}, V::sound, ""},
      {"one bucket for a whole directory", [](MadeFile& f) { f = {.depth = 3, .buckets = std::vector<int>(8, 0), .bucket_depth = {{0, 0}}}; }, V::sound, ""},
      {"the extended format", [](MadeFile& f) { f.magic = gdbm::kNumsyncMagic64; }, V::sound, ""},
      {"free space beside a bucket, not over it", [](MadeFile& f) { f.header_free = {{480, 544}, {100, MadeFile::bucket_at(2) + 512}}; }, V::sound, ""},
      {"an entry sent forward", [](MadeFile& f) { f.buckets[0] = 2; }, V::damaged, "entry 1 points to the bucket at offset 1024, whose depth 1 gives it a run of 2 entries that starts at a multiple of 2"},
      {"an entry sent back", [](MadeFile& f) { f.buckets[3] = 1; }, V::damaged, "pointed to by two runs of directory entries, directory entry 2 and directory entry 3"},
      {"a run cut by another bucket", [](MadeFile& f) { f.buckets[1] = 1; }, V::damaged, "gives it directory entries 0 to 1, but entry 1 points to offset 1536"},
      {"a depth above the directory's", [](MadeFile& f) { f.bucket_depth[1] = 3; }, V::damaged, "depth 3 is not between 0 and the directory's depth 2"},
      {"a negative depth", [](MadeFile& f) { f.bucket_depth[2] = -1; }, V::damaged, "depth -1 is not between 0"},
      {"a depth one too low", [](MadeFile& f) { f.bucket_depth[1] = 1; }, V::damaged, "gives it directory entries 2 to 3, but entry 3 points to offset 2048"},
      {"an entry outside the file", [](MadeFile& f) { f.buckets[2] = -1; }, V::damaged, "directory entry 2 points outside the file"},
      {"a directory size that is not its depth's", [](MadeFile& f) { f.dir_size = 24; }, V::damaged, "does not match its depth 2"},
      {"free space beside records, not over them", [](MadeFile& f) { f.header_free = {{44, MadeFile::record_at(0) + 20}}; }, V::sound, ""},
      {"a bucket in the header's free list", [](MadeFile& f) { f.header_free = {{50, MadeFile::bucket_at(2) + 500}}; }, V::damaged, "two parts of the file overlap: the bucket at offset 2048 (bytes 2048 to 2559) overlaps free-list entry 0 of the file header (bytes 2548 to 2597)"},
      {"a bucket in a chained free list", [](MadeFile& f) { f.chained_free = {{512, MadeFile::bucket_at(0)}}; }, V::damaged, "free-list entry 0 of the free-list block at offset 2560 (bytes 1024 to 1535) overlaps the bucket at offset 1024 (bytes 1024 to 1535)"},
      {"a bucket in another bucket's free list", [](MadeFile& f) { f.bucket_free[2] = {{40, MadeFile::bucket_at(1) + 200}}; }, V::damaged, "the bucket at offset 1536 (bytes 1536 to 2047) overlaps free-list entry 0 of the bucket at offset 2048 (bytes 1736 to 1775)"},
      {"the directory in free space", [](MadeFile& f) { f.bucket_free[0] = {{64, 520}}; }, V::damaged, "the bucket directory (bytes 512 to 543) overlaps free-list entry 0 of the bucket at offset 1024 (bytes 520 to 583)"},
      {"a bucket's free-list entry over a key", [](MadeFile& f) { f.bucket_free[2] = {{8, MadeFile::record_at(0)}}; }, V::damaged, "the key and value in slot 0 of the bucket at offset 1024 (bytes 4096 to 4115) overlaps free-list entry 0 of the bucket at offset 2048 (bytes 4096 to 4103)"},
      {"a free-list entry past the space handed out", [](MadeFile& f) { f.header_free = {{100, 5100}}; }, V::damaged, "free-list entry 0 of the file header (bytes 5100 to 5199) runs past the space the file has handed out, which ends at byte 5120"},
      {"the header's free-list entry over a value", [](MadeFile& f) { f.header_free = {{6, MadeFile::record_at(1) + 14}}; }, V::damaged, "the key and value in slot 0 of the bucket at offset 1536 (bytes 4160 to 4179) overlaps free-list entry 0 of the file header (bytes 4174 to 4179)"},
      {"the header's free-list entry over the header", [](MadeFile& f) { f.header_free = {{16, 100}}; }, V::damaged, "the file header (bytes 0 to 511) overlaps free-list entry 0 of the file header (bytes 100 to 115)"},
      {"two free lists that hand out one piece", [](MadeFile& f) { f.header_free = {{100, 3000}}; f.bucket_free[1] = {{50, 3050}}; }, V::damaged, "free-list entry 0 of the file header (bytes 3000 to 3099) overlaps free-list entry 0 of the bucket at offset 1536 (bytes 3050 to 3099)"},
      {"a free-list block over a record", [](MadeFile& f) { f.chained_free = {{8, 4600}}; f.bucket_records[1] = {{20, 2600}}; }, V::damaged, "the free-list block at offset 2560 (bytes 2560 to 2751) overlaps the key and value in slot 0 of the bucket at offset 1536 (bytes 2600 to 2619)"},
      {"a record inside another bucket", [](MadeFile& f) { f.bucket_records[1] = {{20, MadeFile::bucket_at(0) + 200}}; }, V::damaged, "the bucket at offset 1024 (bytes 1024 to 1535) overlaps the key and value in slot 0 of the bucket at offset 1536 (bytes 1224 to 1243)"},
      {"two records in one place", [](MadeFile& f) { f.bucket_records[2] = {{20, MadeFile::record_at(0) + 10}}; }, V::damaged, "the key and value in slot 0 of the bucket at offset 1024 (bytes 4096 to 4115) overlaps the key and value in slot 0 of the bucket at offset 2048 (bytes 4106 to 4125)"},
      {"a record outside the file", [](MadeFile& f) { f.bucket_records[2] = {{20, 1 << 20}}; }, V::damaged, "slot 0 of the bucket at offset 2048 puts its key and value outside the file (20 bytes at offset 1048576)"},
      {"the original magic, which gdbm reads as the standard format", [](MadeFile& f) { f.magic = gdbm::kOriginalMagic; }, V::sound, ""},
      {"the original magic and an entry sent forward", [](MadeFile& f) { f.magic = gdbm::kOriginalMagic; f.buckets[0] = 2; }, V::damaged, "entry 1 points to the bucket at offset 1024"},
      {"a 32-bit file", [](MadeFile& f) { f.magic = 0x13579acd; }, V::unchecked, "magic number 0x13579acd"},
      {"a swapped byte order", [](MadeFile& f) { f.magic = 0xcf9a5713; }, V::unchecked, "0xcf9a5713"},
      {"no gdbm magic at all", [](MadeFile& f) { f.magic = 0x12345678; }, V::unchecked, "does not start with a gdbm magic number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeFile file = sound;
    c.change(file);
    const LayoutCheck got = check_bytes(file.bytes());
    EXPECT_EQ(got.verdict, c.verdict) << got.reason;
    EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
  }
  EXPECT_EQ(check_bytes("short").verdict, V::damaged);
  EXPECT_EQ(check_bytes(sound.bytes().substr(0, 1500)).verdict, V::damaged) << "buckets cut off by truncation";
}

// ---------------------------------------------------------------------------
// Real databases, damaged where gdbm does not look.

// The directory of a .pag as the tests read it, independently of the check.
struct Directory {
  int depth = 0;
  std::size_t at = 0;
  std::vector<std::int64_t> entries;
};

Directory directory_of(const std::string& pag) {
  Directory d;
  d.at = static_cast<std::size_t>(read_offset(pag, FileHeader::kDirAt));
  d.depth = read_int(pag, FileHeader::kDirBitsAt);
  for (std::size_t i = 0; i < (std::size_t{1} << d.depth); ++i)
    d.entries.push_back(read_offset(pag, d.at + gdbm::kDirEntryBytes * i));
  return d;
}

int depth_at(const std::string& pag, std::int64_t bucket) {
  return read_int(pag, static_cast<std::size_t>(bucket) + BucketHead::kBitsAt);
}

// The first entry of each run of entries that point to one bucket.
std::vector<std::size_t> run_starts(const Directory& d) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < d.entries.size(); ++i)
    if (i == 0 || d.entries[i] != d.entries[i - 1]) starts.push_back(i);
  return starts;
}

std::size_t start_near(const Directory& d, double fraction) {
  const std::vector<std::size_t> starts = run_starts(d);
  const auto want = static_cast<std::size_t>(fraction * static_cast<double>(d.entries.size()));
  return *std::min_element(starts.begin(), starts.end(), [want](std::size_t x, std::size_t y) {
    return (x > want ? x - want : want - x) < (y > want ? y - want : want - y);
  });
}

void point(std::string& pag, const Directory& d, std::size_t entry, std::int64_t bucket) {
  write_offset(pag, d.at + gdbm::kDirEntryBytes * entry, bucket);
}

using Records = std::map<std::string, std::string>;

std::string line_for(int i) {
  static const char* const kWords[] = {"tidal", "ember", "linen", "quarry", "fennel", "smoke", "harbour", "copper"};
  return std::to_string(i * 37 % 256) + " " + std::to_string(i * 101 % 256) + " " + std::to_string(i * 53 % 256) + " " +
         kWords[i % 8] + " " + kWords[(i / 8) % 8] + " " + std::to_string(i) + "\n";
}

// One geometry of a database: how it is built, in two stages (the second
// splits buckets of the first, which frees them).
struct Geometry {
  const char* name;
  std::function<void(const ScratchDir&, int from, int to, bool first)> add;
  int first, second;
};

// Builds with tintab itself: fresh buckets of 16 KiB, hundreds of directory
// entries to each bucket.
void add_with_tintab(const ScratchDir& dir, int from, int to, bool) {
  std::string list;
  for (int i = from; i < to; ++i) list += line_for(i);
  write_file(dir / "g.txt", list);
  ASSERT_EQ(run({tintab_path(), "out", "g.txt"}, {.cwd = dir.path()}).status, 0);
}

// Builds with gdbm's 512-byte blocks, as another program may: buckets of
// 16 records, nearly one directory entry to each.
void add_with_small_blocks(const ScratchDir& dir, int from, int to, bool first) {
  if (first) write_file(dir / "g.dir", "");
  GDBM_FILE f = gdbm_open((dir / "g.pag").c_str(), 512, first ? GDBM_NEWDB : GDBM_WRITER, 0644, nullptr);
  ASSERT_NE(f, nullptr);
  for (int i = from; i < to; ++i) {
    std::string line = line_for(i);
    std::istringstream in(line);
    int r, g, b;
    in >> r >> g >> b;
    std::string name;
    std::getline(in >> std::ws, name);
    const std::string value = value_bytes(r, g, b);
    datum k{name.data(), static_cast<int>(name.size())};
    datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
    ASSERT_EQ(gdbm_store(f, k, v, GDBM_REPLACE), 0);
  }
  gdbm_close(f);
  // ndbm writes its header into an empty .dir, as the builder's open does.
  DBM* db = dbm_open(const_cast<char*>((dir / "g").c_str()), O_RDWR, 0);
  ASSERT_NE(db, nullptr);
  dbm_close(db);
}

bool says_damaged(const RunResult& r) {
  return r.status == 1 && (r.err.find("is damaged (") != std::string::npos ||
                           r.err.find("unable to update damaged dbm file") != std::string::npos);
}

class LayoutDamage : public ::testing::TestWithParam<Geometry> {
 protected:
  void SetUp() override {
    const Geometry& g = GetParam();
    g.add(dir_, 0, g.first, true);
    stage_one_ = read_file(dir_ / "g.pag");
    g.add(dir_, g.first, g.first + g.second, false);
    healthy_ = read_file(dir_ / "g.pag");
    healthy_dir_ = read_file(dir_ / "g.dir");
    fs::create_directory(dir_ / "tmp");
    plain_ = dump({"g"});
    near_ = dump({"--near=#6a4f3b", "--count=7", "g"});
    ASSERT_EQ(plain_.status, 0) << plain_.err;
    ASSERT_EQ(plain_.err, "");
    ASSERT_EQ(lines_of(plain_.out).size(), static_cast<std::size_t>(g.first + g.second));
    write_file(dir_ / "u.txt", "9 8 7 Added Later\n");
    const Directory d = directory_of(healthy_);
    std::cout << "[ geometry ] " << g.name << ": " << d.entries.size() << " directory entries, "
              << std::set<std::int64_t>(d.entries.begin(), d.entries.end()).size() << " buckets\n";
  }

  RunResult dump(std::vector<std::string> args) {
    args.insert(args.begin(), tintab_dump_path());
    return run(args, {.cwd = dir_.path(), .env = {"TMPDIR=" + (dir_ / "tmp")}});
  }

  // Runs every mode on `damaged` (as "u"), checks that each gives the
  // healthy answer or says that the database is damaged, and returns what
  // each did, for the log.
  std::string every_mode(const std::string& damaged) {
    write_file(dir_ / "u.pag", damaged);
    write_file(dir_ / "u.dir", healthy_dir_);
    std::string what;
    const RunResult plain = dump({"u"});
    const RunResult near = dump({"--near=#6a4f3b", "--count=7", "u"});
    for (const auto& [name, got, want] : {std::tuple{"dump", &plain, &plain_}, std::tuple{"--near", &near, &near_}}) {
      if (got->status == 0) {
        if (got->out == want->out) {
          what += std::string(name) + " whole; ";
        } else {
          const std::set<std::string> shown = lines_of(got->out), wanted = lines_of(want->out);
          std::size_t lost = 0;
          for (const std::string& line : wanted) lost += shown.count(line) ? 0 : 1;
          what += std::string(name) + " 0 with " + std::to_string(lost) + " lines lost; ";
          ADD_FAILURE() << name << " gave a wrong answer with status 0";
        }
        EXPECT_EQ(got->err, "") << name;
      } else {
        EXPECT_TRUE(says_damaged(*got)) << name << ": " << got->err;
        what += std::string(name) + " 1; ";
      }
    }
    const std::set<std::string> healthy_lines = lines_of(plain_.out);
    for (const std::string& line : lines_of(plain.out)) EXPECT_TRUE(healthy_lines.count(line)) << "invented: " << line;

    const RunResult salvage = dump({"--salvage", "u"});
    for (const std::string& line : lines_of(salvage.out)) EXPECT_TRUE(healthy_lines.count(line)) << "invented: " << line;
    if (salvage.status == 0) {
      EXPECT_EQ(salvage.out, plain_.out) << "salvage called a part whole";
      what += salvage.out == plain_.out ? "--salvage whole; " : "--salvage 0 with lines lost; ";
    } else {
      EXPECT_EQ(salvage.status, 1);
      EXPECT_NE(salvage.err.find("which is damaged ("), std::string::npos) << salvage.err;
      if (salvage_rescues_all_) {
        EXPECT_EQ(salvage.out, plain_.out) << "salvage left records behind";
      }
      what += "--salvage 1 (" + std::to_string(lines_of(salvage.out).size()) + " of " +
              std::to_string(healthy_lines.size()) + " rescued); ";
    }
    EXPECT_TRUE(read_file(dir_ / "u.pag") == damaged) << "a reader changed the .pag";
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

    const RunResult update = run({tintab_path(), "out", "u.txt"}, {.cwd = dir_.path()});
    if (update.status == 0) {
      const Records after = read_records(dir_ / "u");
      EXPECT_EQ(after.size(), healthy_lines.size() + 1) << "an update lost records and said nothing";
      what += "update 0 (" + std::to_string(after.size()) + " of " + std::to_string(healthy_lines.size() + 1) + " records)";
    } else {
      EXPECT_TRUE(says_damaged(update)) << update.err;
      EXPECT_TRUE(read_file(dir_ / "u.pag") == damaged) << "a refused update changed the .pag";
      EXPECT_TRUE(read_file(dir_ / "u.dir") == healthy_dir_);
      what += "update 1";
    }
    return what;
  }

  // Set for damage that leaves every record in the file (below): --salvage
  // must rescue them all.
  bool salvage_rescues_all_ = false;
  ScratchDir dir_;
  std::string stage_one_, healthy_, healthy_dir_;
  RunResult plain_, near_;
};

TEST_P(LayoutDamage, ADirectoryThatDisagreesWithItsBucketsIsDamage) {
  const Directory d = directory_of(healthy_);
  const Directory before = directory_of(stage_one_);
  std::set<std::int64_t> now(d.entries.begin(), d.entries.end());
  std::vector<std::int64_t> freed;  // buckets of the first stage that a split freed
  for (const std::int64_t b : std::set<std::int64_t>(before.entries.begin(), before.entries.end()))
    if (!now.count(b)) freed.push_back(b);
  ASSERT_FALSE(freed.empty()) << "the second stage split no bucket";
  ASSERT_GE(d.depth, before.depth);

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool salvage_rescues_all = false;
  };
  // Every record is still in the file in each case, and --salvage rescues
  // them all: the provider's recovery reads what the directory reaches, and
  // the layout check finds the buckets it no longer reaches (an entry sent
  // back leaves the bucket it pointed to unreached, deeper than the run the
  // damaged entry makes).
  const Case cases[] = {
      {"an entry sent forward", [&](std::string& p) { point(p, d, start_near(d, 0.25), d.entries.back()); }, true},
      {"an entry sent back", [&](std::string& p) { point(p, d, start_near(d, 0.75), d.entries.front()); }, true},
      {"an entry sent to a freed bucket", [&](std::string& p) { point(p, d, start_near(d, 0.5), freed.front()); }, true},
      {"a run rolled back to its freed parent", [&](std::string& p) {
         // The freed bucket's run in the first stage, as entries of the
         // directory now.
         const std::int64_t parent = freed.front();
         std::size_t first = 0;
         while (before.entries[first] != parent) ++first;
         const std::size_t run = std::size_t{1} << (before.depth - depth_at(stage_one_, parent));
         const int grown = d.depth - before.depth;
         for (std::size_t i = first << grown; i < (first + run) << grown; ++i) point(p, d, i, parent);
       },
       // The directory and the stale parent agree with each other, but the
       // two buckets it split into are still in the file, in space that
       // nothing claims: lost buckets, whose records --salvage rescues.
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = healthy_;
    c.damage(damaged);
    ASSERT_NE(damaged, healthy_);
    salvage_rescues_all_ = c.salvage_rescues_all;
    std::cout << "[ damage   ] " << GetParam().name << ", " << c.name << ": " << every_mode(damaged) << "\n";
  }
}

// A bucket header's depth or count changed: every read may still be right,
// but an update that splits that bucket would lose records.
TEST_P(LayoutDamage, ABucketHeaderThatLiesStopsTheUpdateThatWouldSplitIt) {
  const Directory d = directory_of(healthy_);
  // A bucket of depth 2 or more, so that each change below stays in range.
  std::int64_t bucket = -1;
  for (const std::int64_t b : d.entries)
    if (depth_at(healthy_, b) >= 2 && depth_at(healthy_, b) < d.depth) bucket = b;
  ASSERT_GE(bucket, 0);
  const auto at = static_cast<std::size_t>(bucket);
  const int depth = depth_at(healthy_, bucket);
  const int count = read_int(healthy_, at + BucketHead::kCountAt);
  const int capacity = read_int(healthy_, FileHeader::kBucketElemsAt);
  const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
      {"depth -1", [&](std::string& p) { write_int(p, at + BucketHead::kBitsAt, -1); }},
      {"depth + 1", [&](std::string& p) { write_int(p, at + BucketHead::kBitsAt, depth + 1); }},
      {"depth - 1", [&](std::string& p) { write_int(p, at + BucketHead::kBitsAt, depth - 1); }},
      {"depth 0", [&](std::string& p) { write_int(p, at + BucketHead::kBitsAt, 0); }},
      {"count above capacity", [&](std::string& p) { write_int(p, at + BucketHead::kCountAt, capacity + 1); }},
      {"count below the real one", [&](std::string& p) { write_int(p, at + BucketHead::kCountAt, count - 1); }},
  };
  // Enough new names to fill and split every bucket.
  std::string more;
  for (int i = 100000; i < 100000 + capacity * 3 * static_cast<int>(std::set<std::int64_t>(d.entries.begin(), d.entries.end()).size()); ++i)
    more += line_for(i);
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    std::string damaged = healthy_;
    damage(damaged);
    write_file(dir_ / "s.pag", damaged);
    write_file(dir_ / "s.dir", healthy_dir_);
    write_file(dir_ / "s.txt", more);
    const RunResult update = run({tintab_path(), "out", "s.txt"}, {.cwd = dir_.path()});
    EXPECT_TRUE(says_damaged(update)) << update.status << " " << update.err;
    EXPECT_TRUE(read_file(dir_ / "s.pag") == damaged) << "a refused update changed the .pag";
    std::cout << "[ header   ] " << GetParam().name << ", " << name << ": update " << update.status << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, LayoutDamage,
                         ::testing::Values(Geometry{"many entries to a bucket", add_with_tintab, 3000, 3000},
                                           Geometry{"one entry to a bucket", add_with_small_blocks, 1500, 900}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                           return info.index == 0 ? std::string("ManyEntriesToABucket") : std::string("OneEntryToABucket");
                         });

// gdbm_format.h read against the provider itself: on files it made in both
// formats and at three bucket sizes, the header's fields are what the
// provider reports of them, the buckets' slots hold every record once, each
// under its key's hash, and the .dir holds the 16 bytes that the ndbm layer
// wrote.
TEST(GdbmFormat, ReadsWhatTheProviderReports) {
  struct Case {
    const char* name;
    int block_size;
    int flags;
  };
  const Case cases[] = {{"512-byte blocks", 512, 0}, {"gdbm's default", 0, 0}, {"16 KiB, extended format", 16384, GDBM_NUMSYNC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "f.dir", "");
    GDBM_FILE f = gdbm_open((dir / "f.pag").c_str(), c.block_size, GDBM_NEWDB | c.flags, 0644, nullptr);
    ASSERT_NE(f, nullptr);
    Records stored;
    for (int i = 0; i < 1200; ++i) {
      std::string key = line_for(i);
      key.pop_back();
      const std::string value = value_bytes(i % 256, i / 256, 7);
      stored[key] = value;
      datum k{key.data(), static_cast<int>(key.size())};
      datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
      ASSERT_EQ(gdbm_store(f, k, v, GDBM_REPLACE), 0);
    }
    int block_size = 0, depth = 0, elems = 0, format = -1;
    ASSERT_EQ(gdbm_setopt(f, GDBM_GETBLOCKSIZE, &block_size, sizeof block_size), 0);
    ASSERT_EQ(gdbm_setopt(f, GDBM_GETDIRDEPTH, &depth, sizeof depth), 0);
    ASSERT_EQ(gdbm_setopt(f, GDBM_GETBUCKETSIZE, &elems, sizeof elems), 0);
    ASSERT_EQ(gdbm_setopt(f, GDBM_GETDBFORMAT, &format, sizeof format), 0);
    gdbm_close(f);
    DBM* db = dbm_open(const_cast<char*>((dir / "f").c_str()), O_RDWR, 0);  // the ndbm layer fills in the .dir
    ASSERT_NE(db, nullptr);
    dbm_close(db);

    const std::string pag = read_file(dir / "f.pag");
    const FileHeader h = FileHeader::decode(reinterpret_cast<const unsigned char*>(pag.data()));
    EXPECT_EQ(h.magic, c.flags == GDBM_NUMSYNC ? gdbm::kNumsyncMagic64 : gdbm::kMagic64) << "format " << format;
    EXPECT_EQ(h.block_size, block_size);
    EXPECT_EQ(h.dir_bits, depth);
    EXPECT_EQ(h.bucket_elems, elems);
    EXPECT_EQ(h.dir_size, static_cast<std::int32_t>(gdbm::kDirEntryBytes << depth));
    EXPECT_EQ(h.next_block, static_cast<std::int64_t>(pag.size()));
    Records found;
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < (std::size_t{1} << h.dir_bits); ++i) {
      const std::int64_t at = read_offset(pag, static_cast<std::size_t>(h.dir) + gdbm::kDirEntryBytes * i);
      if (!seen.insert(at).second) continue;
      const auto* bucket = reinterpret_cast<const unsigned char*>(pag.data()) + at;
      const BucketHead head = BucketHead::decode(bucket);
      EXPECT_LE(head.bits, h.dir_bits);
      int used = 0;
      for (std::size_t slot = 0; slot < static_cast<std::size_t>(h.bucket_elems); ++slot) {
        const BucketElement e = BucketElement::decode(bucket, slot);
        if (e.empty()) continue;
        ++used;
        const std::string key = pag.substr(static_cast<std::size_t>(e.data_pointer), static_cast<std::size_t>(e.key_size));
        EXPECT_EQ(e.hash, gdbm::hash_key(key.data(), key.size())) << key;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.key_start), std::min<std::size_t>(key.size(), 4)), key.substr(0, 4));
        EXPECT_EQ(gdbm::hash_prefix(e.hash, head.bits), gdbm::hash_prefix(static_cast<std::int32_t>(i << (gdbm::kHashBits - h.dir_bits)), head.bits));
        found[key] = pag.substr(static_cast<std::size_t>(e.data_pointer + e.key_size), static_cast<std::size_t>(e.data_size));
      }
      EXPECT_EQ(used, head.count);
    }
    EXPECT_EQ(found, stored);
    const auto dir_bytes = gdbm::dir_file_bytes(gdbm_version_number[0], gdbm_version_number[1], gdbm_version_number[2]);
    EXPECT_TRUE(read_file(dir / "f.dir") == std::string(dir_bytes.begin(), dir_bytes.end()));
  }
}

// The layout check of the .pag at `pag`, made directly.
LayoutCheck check_pag(const fs::path& pag) {
  const int fd = ::open(pag.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {LayoutCheck::Verdict::damaged, "cannot open " + pag.string(), {}, {}};
  LayoutCheck check = check_layout_of(fd);
  ::close(fd);
  return check;
}

// Healthy files of both geometries are never called damaged: at every stage
// of a growing database, after deletes and new keys of other lengths, and
// after a reorganize, made by Python's dbm.gnu. Each is checked by the
// accounting directly and by a dump.
TEST(LayoutHealthy, NoStageOfAGrowingDatabaseIsCalledDamaged) {
  for (const auto add : {add_with_tintab, add_with_small_blocks}) {
    ScratchDir dir;
    std::size_t records = 0;
    auto expect_sound = [&](const std::string& stage) {
      SCOPED_TRACE(stage);
      const LayoutCheck check = check_pag(fs::path(dir / "g.pag"));
      EXPECT_EQ(check.verdict, LayoutCheck::Verdict::sound) << check.reason;
      EXPECT_EQ(check.account.records, records);
      std::cout << "[ account  ] " << stage << ": " << check.account.buckets << " buckets, " << check.account.records
                << " records, " << check.account.free_entries << " free-list entries, " << check.account.unclaimed
                << " bytes unclaimed in " << check.account.unclaimed_pieces << " pieces, the largest "
                << check.account.largest_unclaimed << "\n";
      const RunResult r = run({tintab_dump_path(), "g"}, {.cwd = dir.path()});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(lines_of(r.out).size(), records);
    };
    for (int stage = 0; stage < 12; ++stage) {
      add(dir, stage * 250, (stage + 1) * 250, stage == 0);
      records += 250;
      expect_sound("stage " + std::to_string(stage));
    }
    const char* const change = R"(
import dbm.gnu, sys
db = dbm.gnu.open(sys.argv[1], "w")
keys = sorted(db.keys())
for k in keys[::3]:
    del db[k]
for i, k in enumerate(keys[::3][:500]):
    db[k + b" again" * (i % 4 + 1)] = b"\x01\x01\x02\x02\x03\x03"
db.close()
)";
    const RunResult changed = run({"/usr/bin/python3", "-c", change, dir / "g.pag"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    records = records - (records + 2) / 3 + 500;
    expect_sound("after deletes and new keys");
    const RunResult reorganized =
        run({"/usr/bin/python3", "-c", "import dbm.gnu, sys\ndb = dbm.gnu.open(sys.argv[1], 'w')\ndb.reorganize()\ndb.close()",
             dir / "g.pag"});
    ASSERT_EQ(reorganized.status, 0) << reorganized.err;
    expect_sound("after a reorganize");
  }
}

// ---------------------------------------------------------------------------
// Bucket images outside the directory: lost, freed, or not to be told apart.

// A database of 700 names, then 700 more, whose second stage split a bucket
// (the parent) whose own free list, as the parent last wrote it, lists the
// space where one of its two children was then put: gdbm gives a bucket's
// child the space that the bucket itself holds in reserve.
struct RolledBack {
  ScratchDir dir;
  std::string healthy, damaged;
  std::int64_t parent = -1;
  RunResult plain;
};

void roll_back_to_a_parent_that_lists_a_child(RolledBack* r) {
  add_with_tintab(r->dir, 0, 700, true);
  const std::string stage_one = read_file(r->dir / "g.pag");
  add_with_tintab(r->dir, 700, 1400, false);
  r->healthy = read_file(r->dir / "g.pag");
  r->plain = run({tintab_dump_path(), "g"}, {.cwd = r->dir.path()});
  ASSERT_EQ(r->plain.status, 0);
  const Directory before = directory_of(stage_one), now = directory_of(r->healthy);
  const int grown = now.depth - before.depth;
  const std::set<std::int64_t> live(now.entries.begin(), now.entries.end());
  for (std::size_t first = 0; first < before.entries.size() && r->parent < 0;) {
    const std::int64_t bucket = before.entries[first];
    const std::size_t run = std::size_t{1} << (before.depth - depth_at(stage_one, bucket));
    if (!live.count(bucket)) {
      std::set<std::int64_t> children;
      for (std::size_t i = first << grown; i < (first + run) << grown; ++i) children.insert(now.entries[i]);
      const auto* image = reinterpret_cast<const unsigned char*>(r->healthy.data()) + bucket;
      for (int k = 0; k < BucketHead::decode(image).av_count && k < 6; ++k)
        if (children.count(AvailElem::decode(image + BucketHead::kAvailAt, static_cast<std::size_t>(k)).address)) {
          r->parent = bucket;
          r->damaged = r->healthy;
          for (std::size_t i = first << grown; i < (first + run) << grown; ++i) point(r->damaged, now, i, bucket);
        }
    }
    first += run;
  }
  ASSERT_GE(r->parent, 0) << "no parent lists a child among its free entries";
  write_file(r->dir / "u.pag", r->damaged);
  write_file(r->dir / "u.dir", read_file(r->dir / "g.dir"));
}

// A run of the directory rolled back to the parent: both children are lost,
// the one that lies where the parent's free list, out of date, says is free
// as well as the one in space that nothing claims, and --salvage rescues
// every record from them.
TEST(BucketImages, AChildWhereItsParentsOldFreeListSaysFreeIsLost) {
  RolledBack r;
  ASSERT_NO_FATAL_FAILURE(roll_back_to_a_parent_that_lists_a_child(&r));
  const LayoutCheck check = check_pag(r.dir / "u.pag");
  EXPECT_EQ(check.verdict, LayoutCheck::Verdict::damaged);
  EXPECT_NE(check.reason.find("a bucket is lost: space that nothing claims or only a bucket's free list claims holds "
                              "2 buckets that no directory entry points to"),
            std::string::npos)
      << check.reason;
  EXPECT_FALSE(check.lost_records.empty());
  EXPECT_TRUE(check.uncertain_records.empty());
  EXPECT_EQ(check_pag(r.dir / "g.pag").verdict, LayoutCheck::Verdict::sound);

  const RunResult salvage = run({tintab_dump_path(), "--salvage", "u"}, {.cwd = r.dir.path()});
  EXPECT_EQ(salvage.status, 1);
  EXPECT_EQ(salvage.out, r.plain.out) << "salvage left records behind";
  EXPECT_NE(salvage.err.find("salvaged 1400 records from \"u\", which is damaged (a bucket is lost: "), std::string::npos)
      << salvage.err;
}

// A run rolled back to a parent whose space gdbm has since handed out
// again: the directory points at no bucket there, which is the damage
// reported, and the check goes on past that run to find its children,
// deeper than the run, so that --salvage rescues every record.
TEST(BucketImages, TheChildrenOfAParentWhoseSpaceWasTakenAgainAreLost) {
  ScratchDir dir;
  add_with_tintab(dir, 12000, 15000, true);
  const std::string stage_one = read_file(dir / "g.pag");
  add_with_tintab(dir, 15000, 18000, false);
  const std::string healthy = read_file(dir / "g.pag");
  const RunResult plain = run({tintab_dump_path(), "g"}, {.cwd = dir.path()});
  ASSERT_EQ(plain.status, 0);
  const Directory before = directory_of(stage_one), now = directory_of(healthy);
  const std::set<std::int64_t> live(now.entries.begin(), now.entries.end());
  std::size_t first = 0;
  while (live.count(before.entries[first])) ++first;
  const std::int64_t parent = before.entries[first];
  ASSERT_TRUE(healthy.compare(static_cast<std::size_t>(parent), 512, stage_one, static_cast<std::size_t>(parent), 512) != 0)
      << "the parent's space was not taken again";
  std::string damaged = healthy;
  const std::size_t entries = std::size_t{1} << (before.depth - depth_at(stage_one, parent));
  const int grown = now.depth - before.depth;
  for (std::size_t i = first << grown; i < (first + entries) << grown; ++i) point(damaged, now, i, parent);
  write_file(dir / "u.pag", damaged);
  write_file(dir / "u.dir", read_file(dir / "g.dir"));

  const LayoutCheck check = check_pag(dir / "u.pag");
  EXPECT_EQ(check.verdict, LayoutCheck::Verdict::damaged);
  EXPECT_EQ(check.reason.rfind("the bucket directory does not match its buckets: directory entry " +
                                   std::to_string(first << grown), 0),
            0u)
      << check.reason;
  EXPECT_FALSE(check.lost_records.empty());
  const RunResult salvage = run({tintab_dump_path(), "--salvage", "u"}, {.cwd = dir.path()});
  EXPECT_EQ(salvage.status, 1);
  EXPECT_EQ(salvage.out, plain.out) << "salvage left records behind";
}

// A key of the bucket at `bucket` of `pag`: one not in the file, whose hash
// has that bucket's prefix.
std::string key_for_bucket(const std::string& pag, std::int64_t bucket, int directory_depth, std::size_t entry) {
  const int bits = depth_at(pag, bucket);
  for (int i = 0;; ++i) {
    const std::string key = "kiln ember " + std::to_string(i);
    const std::int32_t hash = gdbm::hash_key(key.data(), key.size());
    if (gdbm::hash_prefix(hash, bits) == static_cast<std::int32_t>(entry >> (directory_depth - bits)) &&
        pag.find(key) == std::string::npos)
      return key;
  }
}

// A bucket image as deep as the directory's bucket over the same hashes,
// with a record that no bucket holds: gdbm never makes two buckets of one
// depth over the same hashes, so it cannot be told whether it is newer or a
// freed bucket's, out of date. The file is damaged; --salvage rescues every
// record of the directory's buckets and gives that record apart, as a
// comment line after them, never among them.
TEST(BucketImages, AnImageThatCannotBeToldFromAFreedBucketIsGivenApart) {
  ScratchDir dir;
  add_with_tintab(dir, 0, 700, true);
  std::string pag = read_file(dir / "g.pag");
  const RunResult plain = run({tintab_dump_path(), "g"}, {.cwd = dir.path()});
  ASSERT_EQ(plain.status, 0);
  const Directory d = directory_of(pag);
  const std::int64_t bucket = d.entries.front();
  const FileHeader h = FileHeader::decode(reinterpret_cast<const unsigned char*>(pag.data()));
  // The copy of the bucket and a record of a new key, after the file's end,
  // in space that nothing claims.
  const std::string key = key_for_bucket(pag, bucket, d.depth, 0);
  const std::string value = value_bytes(17, 34, 51);
  std::string copy = pag.substr(static_cast<std::size_t>(bucket), static_cast<std::size_t>(h.bucket_size));
  const std::int64_t copy_at = static_cast<std::int64_t>(pag.size());
  const std::int64_t record_at = copy_at + h.bucket_size;
  std::size_t slot = 0;
  while (!BucketElement::decode(reinterpret_cast<const unsigned char*>(copy.data()), slot).empty()) ++slot;
  const std::size_t e = BucketElement::offset_in_bucket(slot);
  write_int(copy, e + BucketElement::kHashAt, gdbm::hash_key(key.data(), key.size()));
  copy.replace(e + BucketElement::kKeyStartAt, BucketElement::kKeyStartSize, key.substr(0, BucketElement::kKeyStartSize));
  write_offset(copy, e + BucketElement::kDataPointerAt, record_at);
  write_int(copy, e + BucketElement::kKeySizeAt, static_cast<std::int32_t>(key.size()));
  write_int(copy, e + BucketElement::kDataSizeAt, static_cast<std::int32_t>(value.size()));
  write_int(copy, BucketHead::kCountAt, read_int(copy, BucketHead::kCountAt) + 1);
  pag += copy + key + value;
  write_file(dir / "u.pag", pag);
  write_file(dir / "u.dir", read_file(dir / "g.dir"));

  const LayoutCheck check = check_pag(dir / "u.pag");
  EXPECT_EQ(check.verdict, LayoutCheck::Verdict::damaged);
  EXPECT_NE(check.reason.find("a bucket may be lost: a bucket with 1 record that no other bucket holds cannot be told "
                              "from a freed bucket"),
            std::string::npos)
      << check.reason;
  EXPECT_TRUE(check.lost_records.empty());
  EXPECT_EQ(check.uncertain_records, (std::vector<std::pair<std::string, std::string>>{{key, value}}));

  const RunResult salvage = run({tintab_dump_path(), "--salvage", "u"}, {.cwd = dir.path()});
  EXPECT_EQ(salvage.status, 1);
  EXPECT_EQ(salvage.out, plain.out + "! 17 34 51 " + key + "\n");
  EXPECT_NE(salvage.err.find("salvaged 700 records from \"u\", which is damaged ("), std::string::npos) << salvage.err;
  EXPECT_NE(salvage.err.find("; 1 more record, which may be a freed bucket's and out of date, is given apart as comment "
                             "lines (\"! \") after the records"),
            std::string::npos)
      << salvage.err;
  // A list made of the output builds the database of the rescued records.
  write_file(dir / "rescued.txt", salvage.out);
  ASSERT_EQ(run({tintab_path(), "out", "rescued.txt"}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(run({tintab_dump_path(), "rescued"}, {.cwd = dir.path()}).out, plain.out);
}

// ---------------------------------------------------------------------------
// The files around a database.

// A .dir hard-linked to its .pag, the layout that older gdbm versions made:
// every reader reads it as it is and leaves both files alone; the builder
// gives it a .dir of its own, which outside readers read too.
TEST(LinkedDir, ReadersChangeNothingAndTheBuilderSeparatesIt) {
  ScratchDir dir;
  add_with_tintab(dir, 0, 400, true);
  const RunResult healthy = run({tintab_dump_path(), "g"}, {.cwd = dir.path()});
  ASSERT_EQ(healthy.status, 0);
  fs::rename(dir / "g.pag", dir / "c.pag");
  ASSERT_EQ(::link((dir / "c.pag").c_str(), (dir / "c.dir").c_str()), 0);
  const std::string pag = read_file(dir / "c.pag");
  struct stat before;
  ASSERT_EQ(::stat((dir / "c.dir").c_str(), &before), 0);
  fs::create_directory(dir / "tmp");

  const std::vector<std::vector<std::string>> modes = {
      {"c"}, {"c", "tidal tidal 0"}, {"--near=#102030", "c"}, {"--format=json", "c"}, {"--salvage", "c"}};
  for (const std::vector<std::string>& mode : modes) {
    std::vector<std::string> argv = {tintab_dump_path()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    const RunResult r = run(argv, {.cwd = dir.path(), .env = {"TMPDIR=" + (dir / "tmp")}});
    SCOPED_TRACE(mode.front());
    EXPECT_EQ(r.status, 0) << r.err;
    if (mode.size() == 1) {
      EXPECT_EQ(r.out, healthy.out);
    }
    struct stat after;
    ASSERT_EQ(::stat((dir / "c.dir").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a reader replaced the .dir";
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_TRUE(read_file(dir / "c.pag") == pag);
  }

  write_file(dir / "c.txt", "1 2 3 Added Later\n");
  const RunResult update = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  struct stat dir_after, pag_after;
  ASSERT_EQ(::stat((dir / "c.dir").c_str(), &dir_after), 0);
  ASSERT_EQ(::stat((dir / "c.pag").c_str(), &pag_after), 0);
  EXPECT_NE(dir_after.st_ino, pag_after.st_ino) << "the .dir is still the .pag";
  EXPECT_EQ(dir_after.st_nlink, 1u);
  EXPECT_EQ(dir_after.st_mode & 07777, pag_after.st_mode & 07777);
  const Records mine = read_records(dir / "c");
  EXPECT_EQ(mine.size(), 401u);
  EXPECT_EQ(mine.at("added later"), value_bytes(1, 2, 3));
  EXPECT_EQ(read_records_with_perl(dir / "c"), mine);
  EXPECT_FALSE(file_exists(dir / "c.dir.tintab-new"));
}

// A .pag of no bytes is what a run leaves when it created the files but
// could not make the database: every reader says that it was never built.
TEST(EmptyPag, EveryReaderSaysTheDatabaseWasNeverBuilt) {
  ScratchDir dir;
  write_file(dir / "c.dir", "");
  write_file(dir / "c.pag", "");
  fs::create_directory(dir / "tmp");
  const std::string said =
      tintab_dump_path() + ":  colour database \"c\" was never built (\"c.pag\" is empty); run tintab on its colour list to build it\n";
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
           {"c"}, {"c", "moss"}, {"--near=#102030", "c"}, {"--format=gpl", "c"}, {"--salvage", "c"}}) {
    std::vector<std::string> argv = {tintab_dump_path()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    const RunResult r = run(argv, {.cwd = dir.path(), .env = {"TMPDIR=" + (dir / "tmp")}});
    EXPECT_EQ(r.status, 1) << mode.front();
    EXPECT_EQ(r.out, "") << mode.front();
    EXPECT_EQ(r.err, said) << mode.front();
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  // The builder builds it, as it builds any database it finds so.
  write_file(dir / "c.txt", "1 2 3 moss\n");
  EXPECT_EQ(run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(run({tintab_dump_path(), "c", "moss"}, {.cwd = dir.path()}).out, "1 2 3 moss\n");
}

// A --salvage ended by SIGKILL leaves its folder; the next one removes it,
// but never the folder of a run that is still going.
TEST(SalvageLeftovers, TheNextRunRemovesWhatAKilledRunLeft) {
  ScratchDir dir;
  fs::create_directory(dir / "tmp");
  const std::vector<std::string> env = {"TMPDIR=" + (dir / "tmp")};
  add_with_tintab(dir, 0, 300, true);

  // A run that waits in the middle of its copy: its .pag is a FIFO.
  auto start_waiting_run = [&](std::atomic<pid_t>* pid, RunResult* result, int* fifo,
                               const std::set<std::string>& others) {
    write_file(dir / "w.dir", "");
    fs::remove(dir / "w.pag");
    EXPECT_EQ(::mkfifo((dir / "w.pag").c_str(), 0600), 0);
    std::thread t([&dir, &env, pid, result] {
      *result = run({tintab_dump_path(), "--salvage", "w"}, {.cwd = dir.path(), .env = env, .started = pid});
    });
    *fifo = ::open((dir / "w.pag").c_str(), O_WRONLY | O_CLOEXEC);  // waits for the run to open it
    EXPECT_GE(*fifo, 0);
    EXPECT_EQ(::write(*fifo, "GDBM", 4), 4);
    for (int i = 0; i < 500; ++i) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir / "tmp", ignored))
        if (!others.count(entry.path().filename()) && fs::file_size(entry.path() / "copy.pag", ignored) == 4) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no private copy was made";
    return t;
  };

  std::atomic<pid_t> killed{0};
  RunResult killed_result;
  int fifo = -1;
  std::thread first = start_waiting_run(&killed, &killed_result, &fifo, {});
  ::kill(killed, SIGKILL);
  first.join();
  ::close(fifo);
  EXPECT_EQ(killed_result.status, 128 + SIGKILL);
  const auto folders = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "tmp")) names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::string> left_by_kill = folders();
  EXPECT_EQ(left_by_kill.size(), 1u) << "SIGKILL left nothing to remove";

  // The next run removes it, and its own folder stays while a third run
  // sweeps.
  std::atomic<pid_t> live{0};
  RunResult live_result;
  std::thread second = start_waiting_run(&live, &live_result, &fifo, left_by_kill);
  const std::set<std::string> live_folder = folders();
  EXPECT_EQ(live_folder.size(), 1u) << "the killed run's folder was not removed";
  EXPECT_FALSE(live_folder.count(*left_by_kill.begin()));
  const RunResult clean = run({tintab_dump_path(), "--salvage", "g"}, {.cwd = dir.path(), .env = env});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(folders(), live_folder) << "a sweep removed the folder of a run that is still going";
  ::close(fifo);  // the live run reads a 4-byte file, which is no database, and ends
  second.join();
  EXPECT_EQ(live_result.status, 1);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the live run did not remove its own folder";

  // And with nothing left behind, a clean run leaves TMPDIR empty.
  EXPECT_EQ(run({tintab_dump_path(), "--salvage", "g"}, {.cwd = dir.path(), .env = env}).status, 0);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace tintab::test
