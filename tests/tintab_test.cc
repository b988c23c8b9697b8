// tintab_test.cc - end-to-end runs of the built tintab in scratch folders:
// exact stdout, stderr and status, the files left behind, and the records
// read back through ndbm (and Perl's NDBM_File).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ndbm_api.h"
#include "private_copy.h"
#include "pag_bytes.h"
#include "test_support.h"
#include "tintab.h"

namespace tintab::test {
namespace {

using Records = std::map<std::string, std::string>;
// The double spaces and the blank before the newline are part of the expected text, since it is
// compared byte for byte with stdout.
const char kUsage[] = "Usage : tintab  <outfile> <infile> \n";

// The options come in by value, so the scratch folder can be set as the working directory without
// touching the caller's copy; a cwd passed in is overwritten. Relative outfile and list names
// therefore resolve inside dir, while argv[0] stays tintab_path(), which is why the expected error
// messages start with it.
RunResult tintab(const ScratchDir& dir, const std::string& outfile, const std::string& infile,
                 RunOptions options = {}) {
  options.cwd = dir.path();
  return run({tintab_path(), outfile, infile}, options);
}

// Gives the names directly inside the folder, without descending. directory_iterator promises no
// order, so the names are sorted and can be compared with a literal list.
std::vector<std::string> listing(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TintabUsage, WrongArgumentCountsPrintUsageAndTouchNothing) {
  // Zero, one and three arguments, either side of the required two. The last two lists name files
  // that exist, so a run that went ahead regardless would alter "out" or leave database files, and
  // the checks below would show it.
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"out"}, {"out", "colours.txt", "extra"}};
  for (const auto& arguments : argument_lists) {
    ScratchDir dir;
    write_file(dir / "colours.txt", "1 2 3 x\n");
    write_file(dir / "out", "keep");
    std::vector<std::string> argv = {tintab_path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult r = run(argv, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"colours.txt", "out"}));
    EXPECT_EQ(read_file(dir / "out"), "keep");
  }
}

TEST(TintabRun, TypicalListGivesExactRecordsAndMessages) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "lists");
  write_file(dir / "lists/colours.txt",
             "! every kind of line, hand-written\n"
             "255 0 0 Kiln Ember\n"
             "231 244 250\tHarbour Fog\n"
             "1 2\n"
             "128 128 128 haze  \n"
             "1 0 128 Moss\n"
             "\n"
             "  0   0   0 \t soot\n"
             "1 2 3 dusk haze\r\n"
             "256 0 0 Too Big\n"
             "9 9 -1 Neg\n"
             "+7 8 9 Plus\n"
             "0x10 0 0 Hex\n"
             "255 255 255chalk\n"
             "1 2 3\n"
             "4 5 6 \xC9T\xC9\n"
             "10 20 30 MOSS\n"
             "!last\n"
             "7 7 7 no newline");
  write_file(dir / "out", "old contents");
  const RunResult r = tintab(dir, "out", "lists/colours.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Syntax errors are identified by line number, range errors by the name with its capitals
  // intact. Neither kind changes the exit status, and the good lines around them are still stored.
  EXPECT_EQ(r.err,
            "syntax error on line 4\n"
            "syntax error on line 7\n"
            "value for Too Big out of range\n"
            "value for Neg out of range\n"
            "syntax error on line 13\n"
            "syntax error on line 15\n");
  EXPECT_EQ(file_size(dir / "out"), 0);
  EXPECT_TRUE(file_exists(dir / "lists/colours.dir"));
  EXPECT_TRUE(file_exists(dir / "lists/colours.pag"));
  const Records expected = {
      {"kiln ember", value_bytes(255, 0, 0)}, {"harbour fog", value_bytes(231, 244, 250)},
      {"haze  ", value_bytes(128, 128, 128)}, {"moss", value_bytes(10, 20, 30)},
      {"soot", value_bytes(0, 0, 0)},         {"dusk haze\r", value_bytes(1, 2, 3)},
      {"plus", value_bytes(7, 8, 9)},         {"chalk", value_bytes(255, 255, 255)},
      {"\xC9t\xC9", value_bytes(4, 5, 6)},    {"no newline", value_bytes(7, 7, 7)},
  };
  EXPECT_EQ(read_records(dir / "lists/colours"), expected);
  EXPECT_EQ(read_records_with_perl(dir / "lists/colours"), expected);
  // Pins the helper that the expectations rest on. Each component fills two equal bytes, so 1, 0,
  // 128 becomes 01 01, 00 00, 80 80, and byte order makes no difference.
  EXPECT_EQ(value_bytes(1, 0, 128), std::string("\x01\x01\x00\x00\x80\x80", 6));
}

TEST(TintabRun, BaseNameIsThePathBeforeTheFirstTxt) {
  struct Case {
    std::string list;
    std::string base;
  };
  // The cut is at the first ".txt" anywhere in the path, even in a folder's name:
  // "old.txt.d/colours.txt" puts old.dir and old.pag beside the folder, not in it. A bare ".txt"
  // leaves an empty base, giving files named just ".dir" and ".pag".
  const Case cases[] = {
      {"colours.txt", "colours"},
      {"colours.txt.old", "colours"},
      {"old.txt.d/colours.txt", "old"},
      {"sub/x.txtx", "sub/x"},
      {".txt", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Makes old.txt.d and sub where the case needs them; for a plain name the parent is the
    // scratch folder itself, which already exists and is no error.
    std::filesystem::create_directories(std::filesystem::path(dir / c.list).parent_path());
    write_file(dir / c.list, "1 2 3 Some Colour\n");
    // The outfile also contains ".txt", so a base name taken from the wrong argument would show up
    // as out.dir.
    const RunResult r = tintab(dir, "out.txt", c.list);
    EXPECT_EQ(r.status, 0) << c.list << r.err;
    EXPECT_EQ(r.err, "") << c.list;
    EXPECT_TRUE(file_exists(dir / (c.base + ".dir"))) << c.list;
    EXPECT_TRUE(file_exists(dir / (c.base + ".pag"))) << c.list;
    EXPECT_FALSE(file_exists(dir / "out.dir")) << "the outfile's name plays no part";
    EXPECT_EQ(read_records(dir / c.base), (Records{{"some colour", value_bytes(1, 2, 3)}})) << c.list;
  }
}

TEST(TintabRun, LongLinesAreReadInFgetsPieces) {
  ScratchDir dir;
  // The name is 594 bytes, "Long" and 590 N's, which with the six bytes of "1 2 3 " makes 600.
  const std::string name600 = "Long" + std::string(600 - 6 - 4, 'N');  // "1 2 3 " + name = 600 bytes
  const std::string line511 = "4 5 6 " + std::string(505, 'M');       // 511 bytes before the newline
  write_file(dir / "l.txt", "1 2 3 " + name600 + "\n" + line511 + "\n" + "9 9 9 after\n" +
                                "7 8 9 " + std::string(505, 'q') + "10 11 12 second piece\n");
  const RunResult r = tintab(dir, "out", "l.txt");
  EXPECT_EQ(r.status, 0);
  // Line 1's rest (89 bytes of N) is line 2; line 511's bare newline is line 4;
  // the last line's second piece holds three numbers and a name of its own.
  EXPECT_EQ(r.err, "syntax error on line 2\nsyntax error on line 4\n");
  // The first six bytes of a 511-byte piece are the numbers and their spaces, which leaves 505 for
  // the name; that is where the cut names end.
  const Records expected = {
      {colour_key(name600.substr(0, 505)), value_bytes(1, 2, 3)},
      {std::string(505, 'm'), value_bytes(4, 5, 6)},
      {"after", value_bytes(9, 9, 9)},
      {std::string(505, 'q'), value_bytes(7, 8, 9)},
      {"second piece", value_bytes(10, 11, 12)},
  };
  EXPECT_EQ(read_records(dir / "l"), expected);
}

TEST(TintabRun, LaterLinesAndRunsReplaceRecordsAndNothingIsDropped) {
  ScratchDir dir;
  write_file(dir / "c.txt", "40 92 51 Moss\n1 1 1 Gone Later\n0 0 1 MOSS\n");
  ASSERT_EQ(tintab(dir, "out", "c.txt").status, 0);
  // Moss is stored first as 40 92 51 and then replaced by MOSS from the third line, because both
  // have the key "moss".
  const Records first = {{"moss", value_bytes(0, 0, 1)}, {"gone later", value_bytes(1, 1, 1)}};
  EXPECT_EQ(read_records(dir / "c"), first);
  ASSERT_EQ(tintab(dir, "out", "c.txt").status, 0);
  EXPECT_EQ(read_records(dir / "c"), first) << "a second run leaves the same records";

  // The list now has one colour only. "gone later" must survive, because a run adds to and
  // replaces in the existing database and does not remove keys missing from the list.
  write_file(dir / "c.txt", "5 5 5 moss\n");
  ASSERT_EQ(tintab(dir, "out", "c.txt").status, 0);
  EXPECT_EQ(read_records(dir / "c"),
            (Records{{"moss", value_bytes(5, 5, 5)}, {"gone later", value_bytes(1, 1, 1)}}));
}

// The block size that gdbm keeps in a .pag's header (bytes 4 to 7).
std::int32_t pag_block_size(const std::string& pag) {
  // A file too short to hold a header gives 0, which matches none of the expected sizes, so a
  // truncated .pag fails a test instead of being read past its end.
  const std::string bytes = read_file(pag);
  return bytes.size() >= gdbm::FileHeader::kSize ? header_of(bytes).block_size : 0;
}

// The bucket size of a fresh database follows the list's size.
TEST(TintabRun, FreshBucketsFollowTheListsSize) {
  // A positive TINTAB_FRESH_BLOCK_SIZE overrides the choice by list size, so the table below would
  // not apply.
  if (TINTAB_FRESH_BLOCK_SIZE > 0) GTEST_SKIP() << "this build fixes the size";
  // The boundary is inclusive: a list of exactly 16 MiB still gets 16384, and one byte more gets
  // 8192. A size of -1 stands for unknown and is treated like a large list.
  const struct {
    std::int64_t bytes;
    int block;
  } cases[] = {{0, 16384}, {30'000 * 28, 16384}, {16 << 20, 16384}, {(16 << 20) + 1, 8192},
               {std::int64_t{1} << 40, 8192}, {-1, 8192}};
  for (const auto& c : cases) EXPECT_EQ(fresh_block_size(c.bytes), c.block) << c.bytes;

  // A list that comes down a pipe has no size: the size for large lists.
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "p.txt").c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writing has to happen on
  // another thread while tintab runs here.
  std::thread writer([&] { write_file(dir / "p.txt", "1 2 3 piped\n"); });
  EXPECT_EQ(tintab(dir, "out", "p.txt").status, 0);
  writer.join();
  EXPECT_EQ(pag_block_size(dir / "p.pag"), 8192);
  write_file(dir / "f.txt", "1 2 3 filed\n");
  EXPECT_EQ(tintab(dir, "out", "f.txt").status, 0);
  EXPECT_EQ(pag_block_size(dir / "f.pag"), 16384);
}

// A fresh build is made with larger buckets than gdbm's default, which
// changes the file but not a record, and not a byte from one build of the
// same list to the next. A database made with the default keeps its
// buckets, and an update stores into it exactly as a plain store loop does.
TEST(TintabRun, FreshBuildsAreReproducibleAndOldDatabasesKeepTheirLayout) {
  ScratchDir dir;
  std::string text, more;
  std::vector<std::pair<std::string, std::string>> records, added;
  // Names repeat after 90,000, and because 90,000 is divisible by 3 the prefix repeats with them.
  // The last 10,000 lines thus replace earlier records: i = 0 and i = 90,000 both give "deep
  // colour 0", whose value goes from 0 1 2 to 144 1 2. The records vector keeps the duplicates in
  // order, so the plain loop makes the same replacements.
  for (int i = 0; i < 100'000; ++i) {
    const std::string name = (i % 3 ? "Pale Colour " : "DEEP COLOUR ") + std::to_string(i % 90'000);
    text += std::to_string(i % 256) + " 1 2 " + name + "\n";
    records.emplace_back(colour_key(name), value_bytes(i % 256, 1, 2));
  }
  // These names share no key with the first list, so the later update inserts and does not
  // replace.
  for (int i = 0; i < 3'000; ++i) {
    const std::string name = "Added " + std::to_string(i);
    more += "7 8 9 " + name + "\n";
    added.emplace_back(colour_key(name), value_bytes(7, 8, 9));
  }
  write_file(dir / "a.txt", text);
  write_file(dir / "b.txt", text);
  ASSERT_EQ(tintab(dir, "out", "a.txt").status, 0);
  ASSERT_EQ(tintab(dir, "out", "b.txt").status, 0);
  // Compared with EXPECT_TRUE so that a mismatch does not print two whole binary files; the other
  // file comparisons below do the same.
  EXPECT_TRUE(read_file(dir / "a.pag") == read_file(dir / "b.pag")) << "two builds of one list differ";
  // Asks fresh_block_size for the expected number instead of writing it out, as this test, unlike
  // the one above, is not skipped when the build fixes the size.
  EXPECT_EQ(pag_block_size(dir / "a.pag"), fresh_block_size(static_cast<std::int64_t>(text.size())));

  write_file(dir / "plain.dir", "");
  write_file(dir / "plain.pag", "");
  // The reference database: the same records in the same order, stored without tintab.
  write_records_in_order(dir / "plain", records);
  const std::map<std::string, std::string> want = read_records(dir / "plain");
  EXPECT_EQ(read_records(dir / "a"), want);
  EXPECT_EQ(read_records_with_perl(dir / "a"), want);
  // The .pag files differ in bucket size, yet the .dir files must be identical.
  EXPECT_TRUE(read_file(dir / "a.dir") == read_file(dir / "plain.dir"));

  // An earlier version's database: gdbm's default 4 KiB buckets.
  ASSERT_EQ(pag_block_size(dir / "plain.pag"), 4096);
  // The copies are taken before either side is updated. Both databases then start from the same
  // bytes and receive the same 3,000 records, one through tintab and one through the plain loop,
  // so any difference at the end comes from the update.
  std::filesystem::copy_file(dir / "plain.pag", dir / "old.pag");
  std::filesystem::copy_file(dir / "plain.dir", dir / "old.dir");
  write_file(dir / "old.txt", more);
  ASSERT_EQ(tintab(dir, "out", "old.txt").status, 0);
  write_records_in_order(dir / "plain", added);
  EXPECT_EQ(pag_block_size(dir / "old.pag"), 4096);
  EXPECT_TRUE(read_file(dir / "old.pag") == read_file(dir / "plain.pag")) << "an update stores as a plain loop does";

  // A database emptied by another writer holds nothing: it is made anew.
  write_file(dir / "e.dir", "");
  write_file(dir / "e.pag", "");
  write_records_in_order(dir / "e", {{"x", value_bytes(1, 1, 1)}});
  // The ndbm calls take non-const char pointers, hence the casts here and in the datum below.
  DBM* db = dbm_open(const_cast<char*>((dir / "e").c_str()), O_RDWR, 0);
  ASSERT_NE(db, nullptr);
  // The length of 1 covers the letter alone, without a terminating zero, to match the key as it
  // was stored.
  ASSERT_EQ(dbm_delete(db, datum{const_cast<char*>("x"), 1}), 0);
  dbm_close(db);
  write_file(dir / "e.txt", "1 2 3 y\n");
  ASSERT_EQ(tintab(dir, "out", "e.txt").status, 0);
  // "1 2 3 y\n" is 8 bytes long. Getting the fresh size back, and not the 4096 of a default
  // database, shows that the file was rebuilt.
  EXPECT_EQ(pag_block_size(dir / "e.pag"), fresh_block_size(8));
  EXPECT_EQ(read_records(dir / "e"), (Records{{"y", value_bytes(1, 2, 3)}}));
}

TEST(TintabRun, EmptyAndCommentOnlyListsGiveAnEmptyDatabase) {
  // The second text has no newline after its last comment, and the third is a comment with nothing
  // after the mark.
  for (const std::string text : {"", "! only\n!comments", "!\n"}) {
    ScratchDir dir;
    write_file(dir / "e.txt", text);
    const RunResult r = tintab(dir, "out", "e.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_records(dir / "e").empty());
  }
}

TEST(TintabSetup, UnwritableOutfileIsNotReported) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  write_file(dir / "c.txt", "1 2 3 x\n");
  // Run as a permission-bound user because root ignores the 0555 mode and would create the file.
  const RunResult r = tintab(dir, "ro/out", "c.txt", {.uid = permission_bound_user()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // Guards the test itself: had the outfile been created, the quiet success above would say
  // nothing about an unwritable one.
  EXPECT_FALSE(file_exists(dir / "ro/out"));
}

// Each set-up failure: the exact message, status 1, the outfile emptied, and
// which database files exist afterwards. The program name is argv[0] as given.
TEST(TintabSetup, DatabaseFileAndOpenFailuresAreReported) {
  struct Case {
    const char* why;
    // Puts the obstacle in place after the outfile and list are written, so it may also take away
    // write permission on the whole folder.
    void (*prepare)(const ScratchDir&);
    // Marks the cases that depend on mode bits, which root would bypass; those run under another
    // user.
    bool permissions_bind;
    std::string err;  // after "<argv0>:  "
    // A folder standing at the name counts as existing, so these flags do not always mean that the
    // tool made a file.
    bool dir_exists, pag_exists;
  };
  // The cases follow the order of set-up: .dir is created, then .pag, then the pair is opened. A
  // blocked .dir therefore leaves no .pag, while a blocked .pag leaves a .dir behind. Files with
  // foreign contents fail only on opening, with error 0 since no system call failed, and the text
  // then comes from elsewhere than errno.
  const Case cases[] = {
      {"the .dir is a folder", [](const ScratchDir& d) { std::filesystem::create_directory(d / "c.dir"); }, false,
       "unable to create dbm file \"c.dir\" (error 21, Is a directory)\n", true, false},
      {"the .pag is a folder", [](const ScratchDir& d) { std::filesystem::create_directory(d / "c.pag"); }, false,
       "unable to create dbm file \"c.pag\" (error 21, Is a directory)\n", true, true},
      {"the folder is not writable", [](const ScratchDir& d) { ::chmod(d.path().c_str(), 0555); }, true,
       "unable to create dbm file \"c.dir\" (error 13, Permission denied)\n", false, false},
      {"the .pag is write-only", [](const ScratchDir& d) { write_file(d / "c.pag", ""); ::chmod((d / "c.pag").c_str(), 0222); },
       true, "unable to open dbm database \"c\" (error 13, Permission denied)\n", true, true},
      {"the .pag is not gdbm's", [](const ScratchDir& d) { write_file(d / "c.pag", std::string(4096, 'g')); }, false,
       "unable to open dbm database \"c\" (error 0, File open error)\n", true, true},
      {"the .dir is not gdbm's", [](const ScratchDir& d) { write_file(d / "c.dir", "hi\n"); }, false,
       "unable to open dbm database \"c\" (error 0, unrecognised database files)\n", true, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir / "out", "data");
    ::chmod((dir / "out").c_str(), 0666);
    write_file(dir / "c.txt", "1 2 3 x\n");
    ::chmod((dir / "c.txt").c_str(), 0644);
    c.prepare(dir);
    RunOptions options{.cwd = dir.path()};
    if (c.permissions_bind) options.uid = permission_bound_user();
    // Calls run directly with the literal names. The folder's write permission is given back
    // straight afterwards, because entries in a 0555 folder cannot be removed by an ordinary user.
    const RunResult r = run({tintab_path(), "out", "c.txt"}, options);
    ::chmod(dir.path().c_str(), 0777);
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(r.out, "") << c.why;
    EXPECT_EQ(r.err, tintab_path() + ":  " + c.err) << c.why;
    EXPECT_EQ(file_size(dir / "out"), 0) << c.why << ": the outfile is emptied before set-up fails";
    EXPECT_EQ(file_exists(dir / "c.dir"), c.dir_exists) << c.why;
    EXPECT_EQ(file_exists(dir / "c.pag"), c.pag_exists) << c.why;
  }
}

TEST(TintabSetup, ProgramNameIsArgvZeroAsGiven) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(tintab_path(), dir / "bin/tintab");
  // A folder in place of c.dir is a simple way to force a message that carries the program name.
  std::filesystem::create_directory(dir / "c.dir");
  write_file(dir / "c.txt", "1 2 3 x\n");
  // The tintab helper would pass its own argv[0], so run is called directly. The message must
  // repeat "./bin/tintab" as typed, neither shortened to the file name nor made absolute.
  const RunResult r = run({"./bin/tintab", "out", "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.err, "./bin/tintab:  unable to create dbm file \"c.dir\" (error 21, Is a directory)\n");
}

// Choices for cases the tool must settle itself.
TEST(TintabChoices, ListPathWithoutTxtTouchesNothing) {
  ScratchDir dir;
  write_file(dir / "out", "keep me");
  write_file(dir / "colours.list", "1 2 3 x\n");
  const RunResult r = tintab(dir, "out", "colours.list");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, tintab_path() + ":  colour list name \"colours.list\" has no \".txt\"\n");
  // Unlike the other set-up failures, this one comes before the outfile is emptied.
  EXPECT_EQ(read_file(dir / "out"), "keep me");
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"colours.list", "out"}));
  // The search is case-sensitive.
  write_file(dir / "UPPER.TXT", "1 2 3 x\n");
  EXPECT_EQ(tintab(dir, "out", "UPPER.TXT").status, 1);
  EXPECT_FALSE(file_exists(dir / "UPPER.dir"));
}

TEST(TintabChoices, BaseNamesOfAnyLength) {
  ScratchDir dir;
  // A base name of about 1000 bytes, far past what a 512-byte buffer could hold.
  std::string folder;
  // Five folder names of 200 bytes each, joined by slashes, come to 1004 bytes. The length is
  // built by nesting because common filesystems limit a single name to 255 bytes.
  for (int i = 0; i < 5; ++i) folder += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
  std::filesystem::create_directories(dir / folder);
  const std::string list = folder + "/" + std::string(100, 'z') + ".txt";
  ASSERT_GT(list.size(), 1000u);
  write_file(dir / list, "1 2 3 Deep\n");
  const RunResult r = tintab(dir, "out", list);
  EXPECT_EQ(r.status, 0) << r.err;
  // Drops the four bytes of ".txt", the only place where that text occurs in the path.
  const std::string base = list.substr(0, list.size() - 4);
  EXPECT_TRUE(file_exists(dir / (base + ".dir")));
  EXPECT_EQ(read_records(dir / base), (Records{{"deep", value_bytes(1, 2, 3)}}));
}

TEST(TintabChoices, UnopenableListIsReportedBeforeAnyDatabaseFile) {
  ScratchDir dir;
  write_file(dir / "out", "data");
  const RunResult r = tintab(dir, "out", "missing.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, tintab_path() + ":  unable to open colour list \"missing.txt\" (error 2, No such file or directory)\n");
  // Fixes the order of steps: the outfile is emptied first, then the list is opened, and the
  // database files come after that.
  EXPECT_EQ(file_size(dir / "out"), 0);
  EXPECT_FALSE(file_exists(dir / "missing.dir"));
  EXPECT_FALSE(file_exists(dir / "missing.pag"));

  write_file(dir / "secret.txt", "1 2 3 x\n");
  ::chmod((dir / "secret.txt").c_str(), 0200);
  const RunResult denied = tintab(dir, "out2", "secret.txt", {.uid = permission_bound_user()});
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.err,
            tintab_path() + ":  unable to open colour list \"secret.txt\" (error 13, Permission denied)\n");
  EXPECT_FALSE(file_exists(dir / "secret.dir"));
}

TEST(TintabChoices, SameFileForBothArgumentsIsRefused) {
  struct Case {
    const char* why;
    std::string outfile;
  };
  // All four outfiles reach c.txt by different routes, so comparing the two path strings would
  // catch just the first.
  const Case cases[] = {
      {"identical path", "c.txt"},
      {"another spelling", "./sub/../c.txt"},
      {"hard link", "hard"},
      {"symlink", "soft"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The "./sub/../c.txt" spelling resolves only if sub exists.
    std::filesystem::create_directory(dir / "sub");
    const std::string text = "1 2 3 Keep Me\n";
    write_file(dir / "c.txt", text);
    ::link((dir / "c.txt").c_str(), (dir / "hard").c_str());
    ::symlink("c.txt", (dir / "soft").c_str());
    const RunResult r = tintab(dir, c.outfile, "c.txt");
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(r.err, tintab_path() + ":  outfile \"" + c.outfile + "\" is the colour list \"c.txt\"\n") << c.why;
    // The refusal has to come before the outfile is emptied, or the list itself would be lost.
    EXPECT_EQ(read_file(dir / "c.txt"), text) << c.why;
    EXPECT_FALSE(file_exists(dir / "c.dir")) << c.why;
  }
}

// Mended faults.
TEST(TintabMended, ReadErrorsEndWithStatusOneAndKeepWhatWasStored) {
  {
    // A folder named like a list: it opens, and every read fails. A first
    // build that stored nothing makes no empty database: it stays never
    // built. Over a database, the same run leaves every record.
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder.txt");
    const RunResult r = tintab(dir, "out", "folder.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tintab_path() + ":  error reading colour list \"folder.txt\" (error 21, Is a directory)\n");
    // The .pag was created but nothing was written into it, and the dump tool run next refuses
    // such a database with status 1.
    EXPECT_EQ(file_size(dir / "folder.pag"), 0);
    EXPECT_EQ(run({tintab_dump_path(), "folder"}, {.cwd = dir.path()}).status, 1);
    write_file(dir / "folder.txt.list", "1 2 3 kept\n");
    ASSERT_EQ(tintab(dir, "out", "folder.txt.list").status, 0);  // base name "folder" too
    EXPECT_EQ(tintab(dir, "out", "folder.txt").status, 1);
    EXPECT_EQ(read_records(dir / "folder"), (Records{{"kept", value_bytes(1, 2, 3)}}));
  }
  {
    // A read that fails part-way: every record read before the failure stays.
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "1 2 3 colour " + std::to_string(i) + "\n";
    write_file(dir / "big.txt", text);
    // The preloaded library makes reading fail for files whose name ends in big.txt.
    const RunResult r = tintab(dir, "out", "big.txt",
                               {.env = {"LD_PRELOAD=" FAIL_IO_PRELOAD, "FAIL_READ_SUFFIX=big.txt"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tintab_path() + ":  error reading colour list \"big.txt\" (error 5, Input/output error)\n");
    const Records records = read_records(dir / "big");
    // The two bounds together show that the failure fell part-way: records had been stored, but
    // the end of the list was not reached.
    EXPECT_GT(records.size(), 1000u);
    EXPECT_LT(records.size(), 40000u);
    EXPECT_EQ(records.count("colour 0"), 1u);
    for (const auto& [key, value] : records) ASSERT_EQ(value, value_bytes(1, 2, 3)) << key;
  }
}

TEST(TintabMended, ValuesBeyondTheIntRangeAreOutOfRange) {
  ScratchDir dir;
  // Each number would look valid if it wrapped: 4294967296 becomes 0 and -4294967295 becomes 1 in
  // 32 bits, and 18446744073709551616 becomes 0 in 64. The last line is the opposite case, where
  // many digits still mean 255 and 0, so the length of a number must not decide its range.
  write_file(dir / "c.txt",
             "4294967296 0 0 x\n-4294967295 1 1 y\n0 0 18446744073709551616 z\n"
             "000000000000000000000000000000000000000255 0 -0000000000000000000000 zeros\n");
  const RunResult r = tintab(dir, "out", "c.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "value for x out of range\nvalue for y out of range\nvalue for z out of range\n");
  EXPECT_EQ(read_records(dir / "c"), (Records{{"zeros", value_bytes(255, 0, 0)}}));
}

// 2^31 + 1 comment lines, then a bad line: a 32-bit counter would wrap.
TEST(TintabMended, LineNumbersDoNotWrap) {
  if (std::getenv("TINTAB_SKIP_SLOW") != nullptr) GTEST_SKIP() << "TINTAB_SKIP_SLOW is set";
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "huge.txt").c_str(), 0600), 0);
  // The list is about 4 GiB, so it is streamed through a FIFO and never stored on disk. The open
  // below waits until tintab opens its end.
  std::thread writer([&] {
    const int fd = ::open((dir / "huge.txt").c_str(), O_WRONLY);
    // A pipe of 1 MiB where the system allows it (64 KiB otherwise): the
    // reader then takes its whole 256 KiB blocks, and the two sides wake
    // each other a sixteenth as often. What is read is the same.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    constexpr long long kBlockLines = 1 << 18;  // 512 KiB a write
    const std::string block = [] {
      std::string b;
      for (long long i = 0; i < kBlockLines; ++i) b += "!\n";
      return b;
    }();
    constexpr long long kLines = (1LL << 31) + 1;
    for (long long done = 0; done < kLines;) {
      // 2^31 + 1 lines make 8192 full blocks and one last line, so the final write is just 2
      // bytes.
      const long long n = std::min<long long>(kBlockLines, kLines - done);
      if (::write(fd, block.data(), static_cast<std::size_t>(n * 2)) != n * 2) break;
      done += n;
    }
    const std::string tail = "1 2 3 ok\nnot a colour\n";
    (void)!::write(fd, tail.data(), tail.size());
    ::close(fd);
  });
  const RunResult r = tintab(dir, "out", "huge.txt");
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "syntax error on line 2147483651\n");
  EXPECT_EQ(read_records(dir / "huge"), (Records{{"ok", value_bytes(1, 2, 3)}}));
}

TEST(TintabMended, ConcurrentRunsOverOneDatabaseKeepEveryRecord) {
  ScratchDir dir;
  // "db.txt.N" all share the base name "db".
  constexpr int kRuns = 8, kPerRun = 3000;
  // The run number is part of every name, so no two runs share a key and a missing record can only
  // be a lost store, not a replacement.
  for (int run_index = 0; run_index < kRuns; ++run_index) {
    std::string text;
    for (int i = 0; i < kPerRun; ++i)
      text += std::to_string(run_index) + " " + std::to_string(i % 256) + " 7 Run " + std::to_string(run_index) +
              " Colour " + std::to_string(i) + "\n";
    write_file(dir / ("db.txt." + std::to_string(run_index)), text);
  }
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and the vector is never
  // reallocated under them.
  std::vector<RunResult> results(kRuns);
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back([&, i] { results[i] = tintab(dir, "out" + std::to_string(i), "db.txt." + std::to_string(i)); });
  for (auto& t : threads) t.join();
  for (const RunResult& r : results) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  const Records records = read_records_with_perl(dir / "db");
  // The count of 24,000 catches any lost record; the loop below then samples every 97th colour of
  // each run to check the values.
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kRuns * kPerRun));
  for (int run_index = 0; run_index < kRuns; ++run_index)
    for (int i = 0; i < kPerRun; i += 97)
      EXPECT_EQ(records.at("run " + std::to_string(run_index) + " colour " + std::to_string(i)),
                value_bytes(run_index, i % 256, 7));
}

TEST(TintabMended, RunWaitsForTheLockOnTheDirFile) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 x\n");
  write_file(dir / "c.dir", "");
  // Close-on-exec matters here: a flock belongs to the open file description, so a copy inherited
  // by the tintab process would keep the lock held after the close below, and the run would wait
  // for itself.
  const int fd = ::open((dir / "c.dir").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);  // a reader holds the database
  RunResult r;
  std::thread runner([&] { r = tintab(dir, "out", "c.txt"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The test made c.dir but no c.pag, so a size of -1 means the run has not yet created it and is
  // still waiting.
  EXPECT_EQ(file_size(dir / "c.pag"), -1) << "the run went past the lock";
  ::close(fd);
  runner.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_records(dir / "c"), (Records{{"x", value_bytes(1, 2, 3)}}));
}

TEST(TintabMended, FailedStoresOnAFullDiskEndWithStatusOne) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  const std::string mnt = dir / "mnt";
  std::filesystem::create_directory(mnt);
  // At 128 KiB the filesystem is too small for the 5,000 records, so stores start to fail part-way
  // through the list.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string text = "1 2 3 First\n";
  for (int i = 0; i < 5000; ++i) text += "4 5 6 colour number " + std::to_string(i) + "\n";
  text += "bad line\n999 0 0 Range\n";
  // The list stays off the small filesystem; the database goes on it.
  write_file(dir / "list-source", text);
  ::symlink((dir / "list-source").c_str(), (mnt + "/l.txt").c_str());
  // The base name comes from the path as given, not from the symlink's target, so the database
  // lands in mnt. The filesystem is detached right after the run, before the results are checked.
  const RunResult full = tintab(dir, "out", "mnt/l.txt");
  ::umount2(mnt.c_str(), MNT_DETACH);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find(tintab_path() + ":  store of entry \"colour number 4999\" failed\n"), std::string::npos);
  EXPECT_NE(full.err.find("syntax error on line 5002\nvalue for Range out of range\n"), std::string::npos)
      << "the run goes on through the list";
  // The first record went in while there was still room, so its store must not be reported.
  EXPECT_EQ(full.err.find("store of entry \"first\""), std::string::npos);
}

}  // namespace
}  // namespace tintab::test
