// hostile_input_test.cc - tintab against input nobody should write: zero bytes,
// huge lines and lists, binary garbage, truncated lists, FIFOs, and odd files
// where the outfile and the database files should be. Each checks the exact
// status and messages and the records stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "test_support.h"

namespace tintab::test {
namespace {

using Records = std::map<std::string, std::string>;

RunResult tintab(const ScratchDir& dir, const std::string& outfile, const std::string& infile) {
  return run({tintab_path(), outfile, infile}, {.cwd = dir.path()});
}

// What the tool must do with `text`, worked out with the C library itself:
// fgets pieces, sscanf with the entry format, and a scan into long for the
// values %d cannot hold. Gives the expected stderr and records.
struct Expected {
  std::string err;
  Records records;
};

Expected reference_run(const std::string& text) {
  Expected e;
  long long line_number = 0;
  for (const std::string& piece : fgets_pieces(text)) {
    ++line_number;
    if (piece[0] == '!') continue;
    int r, g, b;
    long lr, lg, lb;
    char name[512], lname[512];
    if (std::sscanf(piece.c_str(), "%d %d %d %[^\n]\n", &r, &g, &b, name) < 4) {
      e.err += "syntax error on line " + std::to_string(line_number) + "\n";
      continue;
    }
    std::sscanf(piece.c_str(), "%ld %ld %ld %[^\n]\n", &lr, &lg, &lb, lname);
    auto ok = [](long v) { return v >= 0 && v <= 255; };
    if (!ok(lr) || !ok(lg) || !ok(lb)) {
      e.err += std::string("value for ") + name + " out of range\n";
      continue;
    }
    std::string key = name;
    for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    e.records[key] = value_bytes(r, g, b);
  }
  return e;
}

TEST(HostileInput, ZeroBytesEndWhatTheScanSees) {
  ScratchDir dir;
  const std::string text("1 2 3 ab\0cd\n\0" "4 5 6 hidden\n!\0comment\n7 8\0 9 x\n9 9 9 ok\0\n", 53);
  write_file(dir / "z.txt", text);
  const RunResult r = tintab(dir, "out", "z.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "syntax error on line 2\nsyntax error on line 4\n");
  EXPECT_EQ(read_records(dir / "z"), (Records{{"ab", value_bytes(1, 2, 3)}, {"ok", value_bytes(9, 9, 9)}}));
  EXPECT_EQ(reference_run(text).err, r.err);
}

TEST(HostileInput, HundredThousandByteLine) {
  ScratchDir dir;
  const std::string line = "1 2 3 " + std::string(100000 - 6, 'n');  // 100,000 bytes before the newline
  write_file(dir / "long.txt", line + "\n4 5 6 after\n");
  const RunResult r = tintab(dir, "out", "long.txt");
  EXPECT_EQ(r.status, 0);
  // 195 more full pieces of 511 bytes and a last one of 355 bytes and the newline.
  std::string err;
  for (int n = 2; n <= 196; ++n) err += "syntax error on line " + std::to_string(n) + "\n";
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(read_records(dir / "long"),
            (Records{{std::string(505, 'n'), value_bytes(1, 2, 3)}, {"after", value_bytes(4, 5, 6)}}));
}

TEST(HostileInput, RandomBinaryGarbageMatchesTheCLibrary) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 4; ++round) {
    ScratchDir dir;
    std::string text;
    // Mostly bytes of every value; some rounds lean on digits, blanks and newlines.
    const char alphabet[] = "0123456789 \t\n\r\v\f+-!xX\xff\x80";
    for (int i = 0; i < 300000; ++i) {
      if (round % 2 == 0) text += static_cast<char>(rng() & 0xff);
      else text += alphabet[rng() % (sizeof alphabet - 1)];
    }
    write_file(dir / "g.txt", text);
    const RunResult r = tintab(dir, "out", "g.txt");
    const Expected e = reference_run(text);
    EXPECT_EQ(r.status, 0) << "round " << round;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, e.err) << "round " << round;
    EXPECT_EQ(read_records(dir / "g"), e.records) << "round " << round;
  }
}

TEST(HostileInput, ListEndingInTheMiddleOfANumber) {
  struct Case {
    std::string text, err;
  };
  const Case cases[] = {
      {"1 2 3 x\n4 5 6", "syntax error on line 2\n"},
      {"1 2 3 x\n12", "syntax error on line 2\n"},
      {"1 2 3 x\n-", "syntax error on line 2\n"},
      {"1 2 3 x\n4 5 6 ", "syntax error on line 2\n"},
      {"1 2 3 x\n4 5 6y", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir / "t.txt", c.text);
    const RunResult r = tintab(dir, "out", "t.txt");
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(read_records(dir / "t"), reference_run(c.text).records) << c.text;
  }
}

TEST(HostileInput, ListThatIsAFifo) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "1 2 3 fifo colour " + std::to_string(i) + "\n";
  text += "oops\n";
  std::thread writer([&] {
    const int fd = ::open((dir / "pipe.txt").c_str(), O_WRONLY);
    // Uneven writes, so pieces arrive split across reads.
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t n = std::min<std::size_t>(text.size() - pos, 777);
      if (::write(fd, text.data() + pos, n) != static_cast<ssize_t>(n)) break;
      pos += n;
    }
    ::close(fd);
  });
  const RunResult r = tintab(dir, "out", "pipe.txt");
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "syntax error on line 20001\n");
  const Records records = read_records(dir / "pipe");
  EXPECT_EQ(records.size(), 20000u);
  EXPECT_EQ(records.at("fifo colour 19999"), value_bytes(1, 2, 3));
}

TEST(HostileInput, OutfileThatIsADirectoryIsLeftAlone) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "outdir");
  write_file(dir / "outdir/inside", "x");
  write_file(dir / "c.txt", "1 2 3 x\n");
  const RunResult r = tintab(dir, "outdir", "c.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "outdir/inside"), "x");
  EXPECT_EQ(read_records(dir / "c"), (Records{{"x", value_bytes(1, 2, 3)}}));
}

TEST(HostileInput, PagThatIsASymlinkIsFollowed) {
  // A .pag kept elsewhere through a symlink is used where it points, and the
  // link itself stays a link.
  for (const bool target_exists : {true, false}) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    if (target_exists) write_file(dir / "elsewhere/real.pag", "");
    ::symlink((dir / "elsewhere/real.pag").c_str(), (dir / "c.pag").c_str());
    write_file(dir / "c.txt", "1 2 3 Linked\n");
    const RunResult r = tintab(dir, "out", "c.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "c.pag"));
    EXPECT_GT(file_size(dir / "elsewhere/real.pag"), 0);
    EXPECT_EQ(read_records(dir / "c"), (Records{{"linked", value_bytes(1, 2, 3)}}));
    EXPECT_EQ(read_records_with_perl(dir / "c"), (Records{{"linked", value_bytes(1, 2, 3)}}));
  }
}

TEST(HostileInput, BaseNameInADirectoryThatIsNotWritable) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "ro");
  write_file(dir / "ro/c.txt", "1 2 3 x\n");
  ::chmod((dir / "ro/c.txt").c_str(), 0644);
  ::chmod((dir / "ro").c_str(), 0555);
  const RunResult r = run({tintab_path(), "out", "ro/c.txt"}, {.cwd = dir.path(), .uid = permission_bound_user()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, tintab_path() + ":  unable to create dbm file \"ro/c.dir\" (error 13, Permission denied)\n");
  EXPECT_FALSE(file_exists(dir / "ro/c.dir"));
}

// A million lines: comments, mixed case, bad lines, and every name repeated
// ten times with the last line winning. Takes a few seconds.
TEST(HostileInput, MillionLineList) {
  ScratchDir dir;
  std::string text;
  text.reserve(30'000'000);
  std::string err;
  Records expected;
  constexpr int kLines = 1'000'000, kNames = 100'000;
  for (int i = 0; i < kLines; ++i) {
    const int n = i % kNames;
    if (i % 10 == 3) {
      text += "! comment " + std::to_string(i) + "\n";
    } else if (i % 50'000 == 7) {
      text += "1 2\n";
      err += "syntax error on line " + std::to_string(i + 1) + "\n";
    } else {
      text += std::to_string(i % 256) + " " + std::to_string(n % 256) + " " + std::to_string(i / kNames) +
              (i % 2 ? " Colour " : " COLOUR ") + std::to_string(n) + "\n";
      expected["colour " + std::to_string(n)] = value_bytes(i % 256, n % 256, i / kNames);
    }
  }
  write_file(dir / "m.txt", text);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = tintab(dir, "out", "m.txt");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("a million lines took %.2f s\n", seconds);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(expected.size(), 89'998u);
  EXPECT_EQ(read_records(dir / "m"), expected);
}

}  // namespace
}  // namespace tintab::test
