// commit_test.cc - a run changes the database completely or not at all: a
// failed step, a full disk or a killed run leaves every earlier record byte
// for byte, readers never see a run half done, and the files keep their
// identity (mode, owner, symlink, the locked .dir).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tintab::test {
namespace {

using Records = std::map<std::string, std::string>;
namespace fs = std::filesystem;

RunResult tintab(const std::string& cwd, const std::string& infile, RunOptions options = {}) {
  options.cwd = cwd;
  return run({tintab_path(), "out", infile}, options);
}

// A list of `count` colours named "<prefix> <i>", and the records it makes.
std::string colour_list(const std::string& prefix, int count, Records* records = nullptr) {
  std::string text = "! " + prefix + "\n";
  for (int i = 0; i < count; ++i) {
    text += std::to_string(i % 256) + " " + std::to_string(i / 256 % 256) + " 9 " + prefix + " " + std::to_string(i) + "\n";
    if (records != nullptr) (*records)[prefix + " " + std::to_string(i)] = value_bytes(i % 256, i / 256 % 256, 9);
  }
  return text;
}

// What a database held before a run, to compare with afterwards.
struct Snapshot {
  std::string pag, dir;
  Records records;
};

Snapshot snapshot(const std::string& base) {
  return {read_file(base + ".pag"), read_file(base + ".dir"), read_records_with_perl(base)};
}

// Files a run leaves beside the database that are not the database's own.
std::vector<std::string> private_copies(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tintab-new") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

void expect_unchanged(const std::string& base, const Snapshot& before, const std::string& why) {
  EXPECT_TRUE(read_file(base + ".pag") == before.pag) << why << ": the .pag changed";
  EXPECT_TRUE(read_file(base + ".dir") == before.dir) << why << ": the .dir changed";
  EXPECT_EQ(read_records_with_perl(base), before.records) << why;
  EXPECT_EQ(private_copies(fs::path(base).parent_path()), std::vector<std::string>{}) << why;
}

// Each step of making and committing the copy, failed on its own: a set-up
// message, status 1, the database as it was and no copy left behind.
TEST(TintabCommit, EachFailedStepLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* call;
    int error;
    std::string err;  // after "<argv0>:  "
  };
  const Case cases[] = {
      {"open", 28, "unable to create private copy \"c.pag.tintab-new\" (error 28, No space left on device)\n"},
      {"copy_file_range", 28,
       "unable to copy dbm file \"c.pag\" to \"c.pag.tintab-new\" (error 28, No space left on device)\n"},
      {"fsync", 5, "unable to sync private copy \"c.pag.tintab-new\" (error 5, Input/output error)\n"},
      {"rename", 18,
       "unable to rename private copy \"c.pag.tintab-new\" to \"c.pag\" (error 18, Invalid cross-device link)\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir / "c.txt", colour_list("old", 300));
    ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
    const Snapshot before = snapshot(dir / "c");
    write_file(dir / "c.txt", colour_list("new", 300) + colour_list("old", 10));
    const RunResult r = tintab(dir.path(), "c.txt",
                               {.env = {"LD_PRELOAD=" FAIL_IO_PRELOAD, std::string("FAIL_CALL=") + c.call,
                                        "FAIL_SUFFIX=.tintab-new", "FAIL_ERRNO=" + std::to_string(c.error)}});
    EXPECT_EQ(r.status, 1) << c.call;
    EXPECT_EQ(r.err, tintab_path() + ":  " + c.err) << c.call;
    expect_unchanged(dir / "c", before, c.call);
  }
}

// The 16 bytes that the provider's ndbm layer writes into an empty .dir.
std::string provider_dir_header(const ScratchDir& dir) {
  write_file(dir / "provider.dir", "");
  write_file(dir / "provider.pag", "");
  write_records(dir / "provider", {{"x", value_bytes(1, 2, 3)}});
  return read_file(dir / "provider.dir");
}

// Each step that makes a run durable, failed on its own. Before the commit's
// rename, a .dir that was empty when the run locked it gets the provider's
// header and is synced, and then its folder: a failure there leaves every
// record as it was (a first build's database stays never built). The
// folder's fsync after the rename is reported with the new records in place.
// A .dir that was set up before the run is not synced again.
TEST(TintabCommit, EachFailedDurabilityStepIsReported) {
  enum class Before { nothing, built, built_dir_emptied };
  struct Case {
    const char* why;
    Before before;
    const char* call;
    bool fail_in_folder;  // else the suffix below
    const char* suffix;
    int status;
    std::string err;  // after "<argv0>:  "
    bool new_records;
  };
  const Case cases[] = {
      {"first build, the .dir's fsync", Before::nothing, "fsync", false, ".dir", 1,
       "unable to sync dbm file \"c.dir\" (error 5, Input/output error)\n", false},
      {"first build, the .dir folder's fsync", Before::nothing, "fsync", true, "", 1,
       "unable to sync folder \".\" (error 5, Input/output error)\n", false},
      {"first build, the rename after the .dir is on disk", Before::nothing, "rename", false, ".tintab-new", 1,
       "unable to rename private copy \"c.pag.tintab-new\" to \"c.pag\" (error 5, Input/output error)\n", false},
      {"update, the folder's fsync after the rename", Before::built, "fsync", true, "", 1,
       "unable to sync folder \".\" (error 5, Input/output error)\n", true},
      {"update, a .dir set up before the run", Before::built, "fsync", false, ".dir", 0, "", true},
      {"update, a .dir a power cut left empty", Before::built_dir_emptied, "fsync", false, ".dir", 1,
       "unable to sync dbm file \"c.dir\" (error 5, Input/output error)\n", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string header = provider_dir_header(dir);
    ASSERT_EQ(header.size(), 16u);
    Records old_records, new_records;
    if (c.before != Before::nothing) {
      write_file(dir / "c.txt", colour_list("old", 300, &old_records));
      ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
      if (c.before == Before::built_dir_emptied) write_file(dir / "c.dir", "");
    }
    const std::string pag_before = read_file(dir / "c.pag");
    write_file(dir / "c.txt", colour_list("new", 300, &new_records));
    const std::string suffix = c.fail_in_folder ? fs::path(dir.path()).filename().string() : c.suffix;
    const RunResult r = tintab(dir.path(), "c.txt",
                               {.env = {"LD_PRELOAD=" FAIL_IO_PRELOAD, std::string("FAIL_CALL=") + c.call,
                                        "FAIL_SUFFIX=" + suffix, "FAIL_ERRNO=5"}});
    EXPECT_EQ(r.status, c.status) << c.why;
    EXPECT_EQ(r.err, c.err.empty() ? "" : tintab_path() + ":  " + c.err) << c.why;
    EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{}) << c.why;
    EXPECT_TRUE(read_file(dir / "c.dir") == header) << c.why << ": the .dir holds the provider's header";
    Records all = old_records;
    if (c.new_records) {
      all.insert(new_records.begin(), new_records.end());
    } else {
      EXPECT_TRUE(read_file(dir / "c.pag") == pag_before) << c.why << ": the .pag changed";
    }
    if (c.before == Before::nothing && !c.new_records) {
      EXPECT_EQ(file_size(dir / "c.pag"), 0) << c.why << ": the database stays never built";
    } else {
      EXPECT_EQ(read_records_with_perl(dir / "c"), all) << c.why;
    }

    // The next run, with nothing failing, makes the list's records.
    const RunResult next = tintab(dir.path(), "c.txt");
    EXPECT_EQ(next.status, 0) << c.why << next.err;
    old_records.insert(new_records.begin(), new_records.end());
    EXPECT_EQ(read_records_with_perl(dir / "c"), old_records) << c.why;
  }
}

// tintab-sync commits as the builder does: a first sync whose .dir cannot be
// synced commits nothing, says why, and leaves the database never built.
TEST(TintabCommit, ASyncMakesItsDirDurableBeforeTheRecords) {
  const std::string sync = (fs::path(tintab_path()).parent_path() / "tintab-sync").string();
  ScratchDir dir;
  Records records;
  write_file(dir / "c.txt", colour_list("synced", 40, &records));
  const RunResult failed = run({sync, "c.txt"}, {.cwd = dir.path(),
                                                  .env = {"LD_PRELOAD=" FAIL_IO_PRELOAD, "FAIL_CALL=fsync", "FAIL_SUFFIX=.dir",
                                                          "FAIL_ERRNO=5"}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, sync + ":  unable to sync dbm file \"c.dir\" (error 5, Input/output error)\n");
  EXPECT_EQ(file_size(dir / "c.pag"), 0) << "the database stays never built";
  EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{});
  const RunResult whole = run({sync, "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(read_file(dir / "c.dir") == provider_dir_header(dir));
  EXPECT_EQ(read_records_with_perl(dir / "c"), records);
}

// A full disk, with room for the copy but not for the new records, and with
// no room even for the copy.
TEST(TintabCommit, FullDiskLeavesEveryEarlierRecord) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  write_file(dir / "c.txt", colour_list("old", 2000));
  ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
  const off_t pag_size = file_size(dir / "c.pag");
  write_file(dir / "new.txt", colour_list("new colour with a long name", 20000));

  struct Case {
    const char* why;
    off_t room;  // the filesystem's size, in bytes
    std::string err;
  };
  const Case cases[] = {
      {"no room for the new records", 2 * pag_size + 64 * 1024, "store of entry \"new colour with a long name 19999\" failed\n"},
      {"no room for the copy", pag_size + pag_size / 2,
       "unable to copy dbm file \"mnt/c.pag\" to \"mnt/c.pag.tintab-new\" (error 28, No space left on device)\n"},
  };
  for (const Case& c : cases) {
    const std::string mnt = dir / "mnt";
    fs::create_directory(mnt);
    const std::string size = "size=" + std::to_string((c.room + 4095) / 4096 * 4096);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, size.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::copy_file(dir / "c.dir", mnt + "/c.dir");
    fs::copy_file(dir / "c.pag", mnt + "/c.pag");
    const Snapshot before = snapshot(mnt + "/c");
    // The list stays off the small filesystem; the database is on it.
    ::symlink((dir / "new.txt").c_str(), (mnt + "/c.txt").c_str());
    const RunResult r = tintab(dir.path(), "mnt/c.txt");
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_NE(r.err.find(tintab_path() + ":  " + c.err), std::string::npos) << c.why << "\n" << r.err.substr(0, 400);
    expect_unchanged(mnt + "/c", before, c.why);
    EXPECT_EQ(before.records.size(), 2000u);
    ::umount2(mnt.c_str(), MNT_DETACH);
  }
}

// A run over the FIFO "c.txt.fifo" (base name "c", as c.txt's) on a thread
// of its own. Once started, it has made its private copy and stored the
// first part of its list, and waits for the rest. Whatever happens to the
// test, the run ends and its thread is joined.
struct FifoRun {
  std::atomic<pid_t> pid{0};
  RunResult result;
  std::thread runner;
  int fifo = -1;

  ~FifoRun() { finish(); }
  // Gives the run the rest of its list, if any, and waits for its end.
  void finish(const std::string& rest = "") {
    if (fifo >= 0) {
      if (!rest.empty()) {
        EXPECT_EQ(::write(fifo, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
      }
      ::close(fifo);
      fifo = -1;
    }
    if (runner.joinable()) runner.join();
  }
};

void start_fifo_run(const ScratchDir& dir, const std::string& first, FifoRun* run) {
  ASSERT_EQ(::mkfifo((dir / "c.txt.fifo").c_str(), 0600), 0);
  run->runner = std::thread([&dir, run] { run->result = tintab(dir.path(), "c.txt.fifo", {.started = &run->pid}); });
  run->fifo = ::open((dir / "c.txt.fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(run->fifo, 0);
  ASSERT_EQ(::write(run->fifo, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  for (int i = 0; i < 500 && private_copies(dir.path()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(private_copies(dir.path()), std::vector<std::string>{"c.pag.tintab-new"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the run has stored what it was given
}

// A run that waits on a FIFO for the rest of its list: a reader without the
// lock sees only the old records meanwhile. Then the run is either given
// the rest, or killed by a signal.
TEST(TintabCommit, ReadersAndKilledRunsSeeTheOldRecordsOrTheNew) {
  struct Case {
    int signal;  // 0: the run gets the rest of its list
    bool copy_left;
  };
  const Case cases[] = {{0, false}, {SIGKILL, true}, {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}};
  for (const Case& c : cases) {
    const std::string why = c.signal ? strsignal(c.signal) : "finished";
    ScratchDir dir;
    Records old_records, new_records;
    write_file(dir / "c.txt", colour_list("old", 500, &old_records));
    ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
    const Snapshot before = snapshot(dir / "c");
    ASSERT_EQ(before.records, old_records);

    FifoRun run;
    ASSERT_NO_FATAL_FAILURE(start_fifo_run(dir, colour_list("new", 2000, &new_records) + colour_list("old", 100), &run))
        << why;
    EXPECT_EQ(read_records(dir / "c"), old_records) << why << ": a reader during the run";
    EXPECT_TRUE(read_file(dir / "c.pag") == before.pag) << why;

    if (c.signal != 0) {
      ASSERT_EQ(::kill(run.pid.load(), c.signal), 0);
      run.finish();
    } else {
      run.finish(colour_list("last", 10, &new_records));
    }
    const RunResult& r = run.result;
    if (c.signal == 0) {
      Records all = old_records;
      all.insert(new_records.begin(), new_records.end());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_records_with_perl(dir / "c"), all);
      EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(r.status, 128 + c.signal) << why;
    EXPECT_EQ(r.err, "") << why;
    EXPECT_EQ(read_records_with_perl(dir / "c"), old_records) << why;
    EXPECT_TRUE(read_file(dir / "c.pag") == before.pag) << why;
    EXPECT_EQ(private_copies(dir.path()).size(), c.copy_left ? 1u : 0u) << why;

    // The next run removes what a killed run left, and succeeds.
    write_file(dir / "c.txt", "1 2 3 after\n");
    const RunResult next = tintab(dir.path(), "c.txt");
    EXPECT_EQ(next.status, 0) << why << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{}) << why;
    Records expected = old_records;
    expected["after"] = value_bytes(1, 2, 3);
    EXPECT_EQ(read_records(dir / "c"), expected) << why;
  }
}

// A first build that is killed half way, with a reader waiting on its
// lock: the .pag stays as it was, empty, all through the run, so the reader
// and every one after it say that the database was never built, never that
// it holds nothing. A list that really is empty still makes an empty
// database, and the next whole build makes every record.
TEST(TintabCommit, KilledFirstBuildLeavesTheDatabaseNeverBuilt) {
  const std::string never_built = tintab_dump_path() +
                                  ":  colour database \"c\" was never built (\"c.pag\" is empty); run tintab on its "
                                  "colour list to build it\n";
  for (const int signal : {SIGKILL, SIGTERM}) {
    const std::string why = strsignal(signal);
    ScratchDir dir;
    FifoRun build;
    // Far more than a pipe holds: 30,000 lines, stored before the run waits.
    ASSERT_NO_FATAL_FAILURE(start_fifo_run(dir, colour_list("first", 30000), &build)) << why;
    EXPECT_EQ(file_size(dir / "c.pag"), 0) << why << ": a reader without the lock during the run";

    RunResult during;
    std::thread reader([&] { during = run({tintab_dump_path(), "c"}, {.cwd = dir.path()}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it waits for the run's lock
    EXPECT_EQ(::kill(build.pid.load(), signal), 0);
    build.finish();
    reader.join();
    EXPECT_EQ(build.result.status, 128 + signal) << why;
    EXPECT_EQ(during.status, 1) << why << ": the reader that waited";
    EXPECT_EQ(during.out, "") << why;
    EXPECT_EQ(during.err, never_built) << why;
    EXPECT_EQ(file_size(dir / "c.pag"), 0) << why;
    const RunResult after = run({tintab_dump_path(), "c"}, {.cwd = dir.path()});
    EXPECT_EQ(after.status, 1) << why;
    EXPECT_EQ(after.err, never_built) << why;

    write_file(dir / "c.txt", "! nothing yet\n");
    EXPECT_EQ(tintab(dir.path(), "c.txt").status, 0) << why;
    const RunResult empty = run({tintab_dump_path(), "c"}, {.cwd = dir.path()});
    EXPECT_EQ(empty.status, 0) << why << empty.err;
    EXPECT_EQ(empty.out + empty.err, "") << why;
    EXPECT_GT(file_size(dir / "c.pag"), 0) << why;

    Records records;
    write_file(dir / "c.txt", colour_list("whole", 3000, &records));
    const RunResult whole = tintab(dir.path(), "c.txt");
    EXPECT_EQ(whole.status, 0) << why << whole.err;
    EXPECT_EQ(read_records_with_perl(dir / "c"), records) << why;
    EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{}) << why;
  }
}

TEST(TintabCommit, FilesKeepTheirModeOwnerLinkAndLockedDir) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 first\n");
  ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
  ::chmod((dir / "c.pag").c_str(), 0640);
  const bool root = running_as_root();
  if (root) {
    ASSERT_EQ(::chown((dir / "c.pag").c_str(), unprivileged_uid(), unprivileged_uid()), 0);
  }
  struct stat dir_before, pag_before;
  ASSERT_EQ(::stat((dir / "c.dir").c_str(), &dir_before), 0);
  ASSERT_EQ(::stat((dir / "c.pag").c_str(), &pag_before), 0);

  write_file(dir / "c.txt", "4 5 6 second\n");
  ASSERT_EQ(tintab(dir.path(), "c.txt").status, 0);
  struct stat dir_after, pag_after;
  ASSERT_EQ(::stat((dir / "c.dir").c_str(), &dir_after), 0);
  ASSERT_EQ(::stat((dir / "c.pag").c_str(), &pag_after), 0);
  EXPECT_EQ(dir_after.st_ino, dir_before.st_ino) << "the .dir, which holds the lock, is never replaced";
  EXPECT_NE(pag_after.st_ino, pag_before.st_ino) << "the .pag was replaced, not rewritten";
  EXPECT_EQ(pag_after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(pag_after.st_uid, unprivileged_uid());
    EXPECT_EQ(pag_after.st_gid, unprivileged_uid());
  }
  EXPECT_EQ(read_records(dir / "c"), (Records{{"first", value_bytes(1, 2, 3)}, {"second", value_bytes(4, 5, 6)}}));

  // A symlinked .pag stays a link; its target is replaced, beside itself.
  fs::create_directory(dir / "elsewhere");
  fs::rename(dir / "c.pag", dir / "elsewhere/real.pag");
  ::symlink("elsewhere/real.pag", (dir / "c.pag").c_str());
  write_file(dir / "c.txt", "7 8 9 third\n");
  const RunResult r = tintab(dir.path(), "c.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "c.pag"));
  EXPECT_EQ(fs::read_symlink(dir / "c.pag"), "elsewhere/real.pag");
  EXPECT_EQ(private_copies(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(private_copies(dir / "elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(read_records_with_perl(dir / "c").size(), 3u);
}

// A folder that takes no new file, holding a .dir and a .pag that may be
// written: the run warns and updates the database in place, as it always did.
TEST(TintabCommit, FolderThatTakesNoNewFileIsUpdatedInPlace) {
  ScratchDir dir;
  fs::create_directory(dir / "ro");
  write_file(dir / "ro/c.txt", "1 2 3 first\n");
  ASSERT_EQ(tintab(dir.path(), "ro/c.txt").status, 0);
  for (const char* name : {"ro/c.dir", "ro/c.pag", "ro/c.txt"}) ::chmod((dir / name).c_str(), 0666);
  write_file(dir / "ro/c.txt", "4 5 6 second\n");
  struct stat pag_before;
  ASSERT_EQ(::stat((dir / "ro/c.pag").c_str(), &pag_before), 0);
  ::chmod((dir / "ro").c_str(), 0555);
  // As root, permissions bind only once the run is another user's.
  RunOptions options;
  if (running_as_root()) options.uid = unprivileged_uid();
  const RunResult r = tintab(dir.path(), "ro/c.txt", options);
  ::chmod((dir / "ro").c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, tintab_path() +
                       ":  warning: folder \"ro\" takes no new file, so the database is updated in place"
                       " (error 13, Permission denied)\n");
  struct stat pag_after;
  ASSERT_EQ(::stat((dir / "ro/c.pag").c_str(), &pag_after), 0);
  EXPECT_EQ(pag_after.st_ino, pag_before.st_ino);
  EXPECT_EQ(read_records(dir / "ro/c"), (Records{{"first", value_bytes(1, 2, 3)}, {"second", value_bytes(4, 5, 6)}}));
  EXPECT_EQ(private_copies(dir / "ro"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tintab::test
