// sync_test.cc - tintab-sync makes a database hold exactly its list's
// records in one commit: a table of list changes checked by a dump, what it
// prints and what --dry-run leaves, the refusals that change nothing, the
// builder's lock, and killed runs that leave the old database or the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sync_request.h"
#include "test_support.h"

namespace tintab::test {
namespace {

using Records = std::map<std::string, std::string>;
namespace fs = std::filesystem;

std::string sync_bin() { return TINTAB_SYNC_BIN; }

RunResult sync(const std::string& cwd, std::vector<std::string> args, RunOptions options = {}) {
  options.cwd = cwd;
  args.insert(args.begin(), sync_bin());
  return run(args, options);
}

RunResult dump(const std::string& cwd, const std::string& base) {
  return run({tintab_dump_path(), "--colour=never", base}, {.cwd = cwd});
}

// Files a run leaves beside the database that are not the database's own.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tintab-new") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

// The bucket size in a gdbm file's header.
std::int32_t block_size(const std::string& pag) {
  const std::string bytes = read_file(pag);
  std::int32_t size = 0;
  if (bytes.size() >= 8) std::memcpy(&size, bytes.data() + 4, sizeof size);
  return size;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const std::string kFirstList =
    "! the list as first built\n"
    "214  59  43 Kiln Ember\n"
    "243 201  62 Beeswax\n"
    "139 171 143 Sage Mist\n"
    " 52  92 150 Ink Well\n";
const std::string kFirstDump = "243 201 62 beeswax\n52 92 150 ink well\n214 59 43 kiln ember\n139 171 143 sage mist\n";

// The command line, parsed into a request or its answer.
TEST(Sync, ArgumentsGiveTheRequestOrTheAnswer) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome outcome;
    bool dry_run, replace_damaged;
    std::string list, error;
  };
  const Case cases[] = {
      {{"c.txt"}, ParseOutcome::run, false, false, "c.txt", ""},
      {{"--dry-run", "c.txt"}, ParseOutcome::run, true, false, "c.txt", ""},
      {{"c.txt", "--replace-damaged", "--dry-run"}, ParseOutcome::run, true, true, "c.txt", ""},
      {{"--", "--dry-run.txt"}, ParseOutcome::run, false, false, "--dry-run.txt", ""},
      {{}, ParseOutcome::usage, false, false, "", ""},
      {{"--dry-run"}, ParseOutcome::usage, false, false, "", ""},
      {{"a.txt", "b.txt"}, ParseOutcome::error, false, false, "", "give one colour list"},
      {{"--force", "a.txt"}, ParseOutcome::error, false, false, "", "unknown option \"--force\""},
      {{"a.txt", "--help"}, ParseOutcome::help, false, false, "", ""},
  };
  for (const Case& c : cases) {
    const ParsedSync parsed = parse_sync_arguments(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.error;
    EXPECT_EQ(parsed.error, c.error);
    if (c.outcome != ParseOutcome::run) continue;
    EXPECT_EQ(parsed.request.dry_run, c.dry_run);
    EXPECT_EQ(parsed.request.replace_damaged, c.replace_damaged);
    EXPECT_EQ(parsed.request.list, c.list);
  }
}

// Each change of the list, what the run prints for it, and what the
// database then holds, read back by tintab-dump.
TEST(Sync, EachChangeOfTheListIsWhatTheDatabaseThenHolds) {
  struct Case {
    const char* change;
    std::string list, out, counts, dumped;
  };
  const std::string p = sync_bin() + ":  ";
  const Case cases[] = {
      {"added", kFirstList + "60 70 80 Slate Roof\n", "+ 60 70 80 slate roof\n", "1 added, 0 removed, 0 renamed, 0 recoloured, 4 unchanged",
       "243 201 62 beeswax\n52 92 150 ink well\n214 59 43 kiln ember\n139 171 143 sage mist\n60 70 80 slate roof\n"},
      {"dropped", "214 59 43 Kiln Ember\n139 171 143 Sage Mist\n52 92 150 Ink Well\n", "- 243 201 62 beeswax\n",
       "0 added, 1 removed, 0 renamed, 0 recoloured, 3 unchanged", "52 92 150 ink well\n214 59 43 kiln ember\n139 171 143 sage mist\n"},
      {"renamed", "214 59 43 Kiln Fire\n243 201 62 Beeswax\n139 171 143 Sage Mist\n52 92 150 Ink Well\n",
       "> 214 59 43 kiln fire\tfrom kiln ember\n", "0 added, 0 removed, 1 renamed, 0 recoloured, 3 unchanged",
       "243 201 62 beeswax\n52 92 150 ink well\n214 59 43 kiln fire\n139 171 143 sage mist\n"},
      {"recoloured", kFirstList + "139 171 150 SAGE MIST\n", "~ 139 171 150 sage mist\tfrom 139 171 143 dE00 2.37\n",
       "0 added, 0 removed, 0 renamed, 1 recoloured, 3 unchanged",
       "243 201 62 beeswax\n52 92 150 ink well\n214 59 43 kiln ember\n139 171 150 sage mist\n"},
      {"emptied", "! nothing left\n", "- 243 201 62 beeswax\n- 52 92 150 ink well\n- 214 59 43 kiln ember\n- 139 171 143 sage mist\n",
       "0 added, 4 removed, 0 renamed, 0 recoloured, 0 unchanged", ""},
      {"unchanged", kFirstList, "", "0 added, 0 removed, 0 renamed, 0 recoloured, 4 unchanged", kFirstDump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ScratchDir dir;
    write_file(dir / "c.txt", kFirstList);
    // The first build, from nothing: every record is added.
    const RunResult first = sync(dir.path(), {"c.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.err, p + "4 added, 0 removed, 0 renamed, 0 recoloured, 0 unchanged\n");
    ASSERT_EQ(dump(dir.path(), "c").out, kFirstDump);
    const std::string before = read_file(dir / "c.pag");
    const ino_t first_pag = inode_of(dir / "c.pag");

    write_file(dir / "c.txt", c.list);
    const RunResult dry = sync(dir.path(), {"--dry-run", "c.txt"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, c.out);
    EXPECT_EQ(dry.err, p + c.counts + "\n");
    EXPECT_TRUE(read_file(dir / "c.pag") == before) << "--dry-run changed the database";

    const RunResult r = sync(dir.path(), {"c.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, p + c.counts + "\n");
    const RunResult shown = dump(dir.path(), "c");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, c.dumped);
    EXPECT_EQ(read_records_with_perl(dir / "c"), read_records(dir / "c"));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    // A database that holds the list already is left as it is; any other is
    // a new file, renamed in.
    EXPECT_EQ(inode_of(dir / "c.pag") == first_pag, c.out.empty());
  }
}

// A list's bad lines are reported in tintab's words and skipped; the new
// file has the buckets of a fresh build, whatever the old one had.
TEST(Sync, BadLinesAsTintabReportsThemAndAFreshBucketSize) {
  ScratchDir dir;
  const std::string list = "1 2 3 Good\n1 2 Broken\n300 0 0 Too Red\n4 5 6 Also Good\n";
  write_file(dir / "c.txt", list);
  const RunResult built = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(built.status, 0);
  write_records(dir / "d", {{"old", value_bytes(1, 1, 1)}});  // gdbm's default buckets
  ASSERT_NE(block_size(dir / "d.pag"), 16384);
  write_file(dir / "d.txt", list);
  const RunResult r = sync(dir.path(), {"d.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "+ 4 5 6 also good\n+ 1 2 3 good\n- 1 1 1 old\n");
  EXPECT_EQ(r.err, built.err + sync_bin() + ":  2 added, 1 removed, 0 renamed, 0 recoloured, 0 unchanged\n");
  EXPECT_EQ(block_size(dir / "d.pag"), 16384);
  EXPECT_EQ(read_records(dir / "d"), read_records(dir / "c"));
}

// Every refusal names the trouble, has status 1 and leaves the files byte
// for byte as they were.
TEST(Sync, RefusalsChangeNothing) {
  const std::string p = sync_bin() + ":  ";
  ScratchDir dir;
  write_file(dir / "c.txt", kFirstList);
  ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
  const std::string pag = read_file(dir / "c.pag"), dir_file = read_file(dir / "c.dir");
  ASSERT_EQ(::mkdir((dir / "c.txt.d").c_str(), 0755), 0);  // base name "c", a list that cannot be read
  write_file(dir / "foreign.txt", kFirstList);
  write_records(dir / "foreign", {{"moss", value_bytes(1, 2, 3)}, {"Upper", value_bytes(1, 2, 3)}});
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "Usage : tintab-sync  [--dry-run] [--replace-damaged] <list> \n"},
      {{"c.txt", "d.txt"}, p + "give one colour list\nUsage : tintab-sync  [--dry-run] [--replace-damaged] <list> \n"},
      {{"--dry-run=yes", "c.txt"}, p + "unknown option \"--dry-run=yes\"\nUsage : tintab-sync  [--dry-run] [--replace-damaged] <list> \n"},
      {{"c"}, p + "colour list name \"c\" has no \".txt\"\n"},
      {{"c.txt.missing"}, p + "unable to open colour list \"c.txt.missing\" (error 2, No such file or directory)\n"},
      {{"c.txt.d"}, p + "error reading colour list \"c.txt.d\" (error 21, Is a directory)\n"},
      {{"foreign.txt"}, p + "record \"Upper\" in \"foreign\" is not one a colour list gives (its key holds upper-case "
                            "letters); it is left as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult r = sync(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(read_file(dir / "c.pag") == pag);
    EXPECT_TRUE(read_file(dir / "c.dir") == dir_file);
  }
  EXPECT_EQ(read_records(dir / "foreign").size(), 2u);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// Each step of making and committing the copy, failed on its own (a full
// disk, an I/O error): a message naming the step, status 1, no change line,
// the database byte for byte as it was and no copy left.
TEST(Sync, EachFailedStepOfTheCommitLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* call;
    int error;
    std::string err;  // after "<argv0>:  "
  };
  const Case cases[] = {
      {"open", 28, "unable to create private copy \"c.pag.tintab-new\" (error 28, No space left on device)\n"},
      // The provider syncs the new file while it stores into it: the store fails first.
      {"fsync", 5, "store of entry \"only\" failed\n"},
      {"rename", 18,
       "unable to rename private copy \"c.pag.tintab-new\" to \"c.pag\" (error 18, Invalid cross-device link)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ScratchDir dir;
    write_file(dir / "c.txt", kFirstList);
    ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
    const std::string pag = read_file(dir / "c.pag"), dir_file = read_file(dir / "c.dir");
    write_file(dir / "c.txt", "1 2 3 Only\n");
    const RunResult r = sync(dir.path(), {"c.txt"},
                             {.env = {"LD_PRELOAD=" FAIL_IO_PRELOAD, std::string("FAIL_CALL=") + c.call,
                                      "FAIL_SUFFIX=.tintab-new", "FAIL_ERRNO=" + std::to_string(c.error)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, sync_bin() + ":  " + c.err);
    EXPECT_TRUE(read_file(dir / "c.pag") == pag);
    EXPECT_TRUE(read_file(dir / "c.dir") == dir_file);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  }
}

// A folder that takes no new file: the builder updates in place there, but
// a sync cannot without readers seeing records go one by one, so it refuses.
TEST(Sync, AFolderThatTakesNoNewFileIsRefused) {
  ScratchDir dir;
  fs::create_directory(dir / "ro");
  write_file(dir / "ro/c.txt", kFirstList);
  ASSERT_EQ(sync(dir.path(), {"ro/c.txt"}).status, 0);
  for (const char* name : {"ro/c.dir", "ro/c.pag", "ro/c.txt"}) ::chmod((dir / name).c_str(), 0666);
  write_file(dir / "ro/c.txt", "1 2 3 Only\n");
  const std::string pag = read_file(dir / "ro/c.pag");
  ::chmod((dir / "ro").c_str(), 0555);
  const RunResult r = sync(dir.path(), {"ro/c.txt"}, {.uid = permission_bound_user()});
  ::chmod((dir / "ro").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, sync_bin() + ":  folder \"ro\" takes no new file, so the database cannot be replaced (error 13, "
                                "Permission denied)\n");
  EXPECT_TRUE(read_file(dir / "ro/c.pag") == pag);
  EXPECT_EQ(leftovers(dir / "ro"), std::vector<std::string>{});
}

// A damaged database is refused as the builder refuses it; with
// --replace-damaged the list replaces it in one commit.
TEST(Sync, ADamagedDatabaseIsRefusedUnlessItsReplacementIsAskedFor) {
  ScratchDir dir;
  std::string list;
  for (int i = 0; i < 3000; ++i) list += std::to_string(i % 256) + " 7 7 colour " + std::to_string(i) + "\n";
  write_file(dir / "c.txt", list);
  ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
  const Records whole = read_records(dir / "c");
  // Every bucket after the header's block zeroed: gdbm reads the header,
  // then finds its buckets gone.
  std::string pag = read_file(dir / "c.pag");
  std::fill(pag.begin() + 2 * block_size(dir / "c.pag"), pag.end(), '\0');
  write_file(dir / "c.pag", pag);
  const std::string builder = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()}).err;
  ASSERT_TRUE(builder.starts_with(tintab_path() + ":  unable to update damaged dbm file \"c.pag\" (")) << builder;
  const std::string reason = builder.substr(builder.find('('));

  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"c.txt"};
    if (dry) args.insert(args.begin(), "--dry-run");
    const RunResult refused = sync(dir.path(), args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, sync_bin() + ":  unable to update damaged dbm file \"c.pag\" " + reason);
    EXPECT_TRUE(read_file(dir / "c.pag") == pag);
  }
  const RunResult dry = sync(dir.path(), {"--dry-run", "--replace-damaged", "c.txt"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, sync_bin() + ":  would replace damaged dbm file \"c.pag\" " + reason.substr(0, reason.size() - 1) +
                         " with the list's 3000 records; what it held is not known\n");
  EXPECT_TRUE(read_file(dir / "c.pag") == pag);
  const RunResult replaced = sync(dir.path(), {"--replace-damaged", "c.txt"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out, "");
  EXPECT_EQ(replaced.err, sync_bin() + ":  replaced damaged dbm file \"c.pag\" " + reason.substr(0, reason.size() - 1) +
                              " with the list's 3000 records; what it held is not known\n");
  EXPECT_EQ(read_records(dir / "c"), whole);
  EXPECT_EQ(dump(dir.path(), "c").status, 0);
}

// A run waits for the builder's lock on the .dir, as a tintab run does.
TEST(Sync, WaitsForTheBuildersLock) {
  ScratchDir dir;
  write_file(dir / "c.txt", kFirstList);
  ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
  write_file(dir / "c.txt", "1 2 3 Only\n");
  const int held = ::open((dir / "c.dir").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> done{false};
  RunResult r;
  std::thread runner([&] {
    r = sync(dir.path(), {"c.txt"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load()) << "the run did not wait for the lock";
  EXPECT_EQ(read_records(dir / "c").size(), 4u);
  ::close(held);
  runner.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dump(dir.path(), "c").out, "1 2 3 only\n");
}

// SIGKILL at random moments of a run, and a reader after each: the records
// are all the old ones or all the new ones, never a mix; the next run
// removes what the killed one left and commits.
TEST(Sync, AKilledRunLeavesTheOldDatabaseOrTheNewOne) {
  ScratchDir dir;
  Records old_records, new_records;
  std::string old_list, new_list;
  for (int i = 0; i < 60000; ++i) {
    const std::string r = std::to_string(i % 256), g = std::to_string(i / 256 % 256);
    old_list += r + " " + g + " 1 old " + std::to_string(i) + "\n";
    old_records["old " + std::to_string(i)] = value_bytes(i % 256, i / 256 % 256, 1);
    if (i % 3 == 0) continue;  // a third of the names dropped, the rest recoloured, and new ones
    new_list += r + " " + g + " 2 old " + std::to_string(i) + "\n" + r + " " + g + " 3 new " + std::to_string(i) + "\n";
    new_records["old " + std::to_string(i)] = value_bytes(i % 256, i / 256 % 256, 2);
    new_records["new " + std::to_string(i)] = value_bytes(i % 256, i / 256 % 256, 3);
  }
  write_file(dir / "c.txt", old_list);
  ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
  write_file(dir / "c.txt", new_list);

  std::mt19937 random(20261221);
  bool saw_old = false;
  for (int round = 0; round < 12; ++round) {
    if (read_records(dir / "c") == new_records) {  // start each round from the old records
      write_file(dir / "c.txt", old_list);
      ASSERT_EQ(sync(dir.path(), {"c.txt"}).status, 0);
      write_file(dir / "c.txt", new_list);
    }
    std::atomic<pid_t> pid{0};
    RunResult r;
    std::thread runner([&] { r = sync(dir.path(), {"c.txt"}, {.started = &pid}); });
    while (pid.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(random)));
    ::kill(pid.load(), SIGKILL);
    runner.join();
    const Records now = read_records(dir / "c");
    SCOPED_TRACE("round " + std::to_string(round) + ", status " + std::to_string(r.status));
    ASSERT_TRUE(now == old_records || now == new_records) << now.size() << " records, a mix";
    saw_old = saw_old || now == old_records;
  }
  EXPECT_TRUE(saw_old) << "no kill came before the commit";
  const RunResult finish = sync(dir.path(), {"c.txt"});
  EXPECT_EQ(finish.status, 0) << finish.err;
  EXPECT_EQ(read_records(dir / "c"), new_records);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tintab::test
