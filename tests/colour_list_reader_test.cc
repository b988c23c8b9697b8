// colour_list_reader_test.cc - the reader cuts exactly the pieces fgets() with a
// 512-byte buffer cuts, from files and from pipes, and reports read errors.
#include "colour_list_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tintab {
namespace {

using test::ScratchDir;

// Checks that ColourListReader cuts text where fgets() would, with test::fgets_pieces() as the
// yardstick. The two reader_pieces() helpers drain a reader into a vector, one from a reader
// already set up and one from a path. The tests go from a table of edge cases to random files,
// then to a pipe with uneven writes, and last to files that cannot be read.
std::vector<std::string> reader_pieces(ColourListReader& reader) {
  // Owned strings, so a piece stays intact whatever next() does with its view afterwards.
  std::vector<std::string> pieces;
  std::string_view piece;
  while (reader.next(&piece)) pieces.emplace_back(piece);
  return pieces;
}

std::vector<std::string> reader_pieces(const std::string& path) {
  ColourListReader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  auto pieces = reader_pieces(reader);
  // next() returns false both at the end and on a failure; error() is what tells them apart.
  EXPECT_EQ(reader.error(), 0);
  return pieces;
}

TEST(ColourListReader, CutsPiecesLikeFgets) {
  // The longest piece: a 512-byte buffer less the terminating zero fgets() adds.
  const std::string l511(511, 'a');
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> pieces;
  };
  // A newline joins a piece only if it fits: 510 bytes and a newline make one piece of 511, while
  // 511 bytes fill the piece and leave the newline alone. A 600-byte line gives 511 bytes, then 89
  // and the newline.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"one line", "1 2 3 x\n", {"1 2 3 x\n"}},
      {"last line without newline", "a\nb", {"a\n", "b"}},
      {"blank lines", "\n\n", {"\n", "\n"}},
      {"510 bytes and a newline fit", std::string(510, 'a') + "\n", {std::string(510, 'a') + "\n"}},
      {"511 bytes then the bare newline", l511 + "\n", {l511, "\n"}},
      {"600-byte line", std::string(600, 'b') + "\n", {std::string(511, 'b'), std::string(89, 'b') + "\n"}},
      {"zero bytes are ordinary", std::string("a\0b\n\0", 5), {std::string("a\0b\n", 4), std::string("\0", 1)}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "list.txt";
    test::write_file(path, c.text);
    EXPECT_EQ(reader_pieces(path), c.pieces) << c.why;
    // Holds the table itself to fgets(), so a wrong expectation cannot pass for a rule.
    EXPECT_EQ(test::fgets_pieces(c.text), c.pieces) << c.why << " (fgets itself)";
  }
}

// Random text of every shape: short and long lines, zero bytes, CRs, and
// sizes around the block boundary, compared piece for piece with fgets.
TEST(ColourListReader, MatchesFgetsOnRandomText) {
  ScratchDir dir;
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    // The last ten rounds may reach 700,000 bytes, against 20,000 in the first fifty.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, round < 50 ? 20000 : 700000)(rng);
    // The chance of a newline is 1 in newline_every + 1. At 1 the text is just newlines and zero
    // bytes; near 1200 many lines outgrow the 511-byte piece.
    const int newline_every = std::uniform_int_distribution<int>(1, 1200)(rng);
    while (text.size() < size) {
      const int r = std::uniform_int_distribution<int>(0, newline_every)(rng);
      if (r == 0) text += '\n';
      else if (r == 1) text += '\0';
      else if (r == 2) text += '\r';
      else text += static_cast<char>(std::uniform_int_distribution<int>(32, 255)(rng));
    }
    const std::string path = dir / "list.txt";
    test::write_file(path, text);
    ASSERT_EQ(reader_pieces(path), test::fgets_pieces(text)) << "round " << round;
  }
}

// A pipe delivers the text in short, uneven reads; the pieces must not change.
TEST(ColourListReader, PiecesDoNotDependOnHowReadsArrive) {
  std::string text;
  // Lines carry 0 to 699 filler bytes, so some must be cut at 511.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'q') + "\n";
  text += "tail without newline";
  const auto expected = test::fgets_pieces(text);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The text is about a million bytes, more than a pipe normally holds, so writing it all before
  // reading would block for good.
  std::thread writer([&] {
    std::mt19937 rng(7);
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t n = std::min(text.size() - pos, std::uniform_int_distribution<std::size_t>(1, 900)(rng));
      ASSERT_EQ(::write(fds[1], text.data() + pos, n), static_cast<ssize_t>(n));
      pos += n;
    }
    ::close(fds[1]);
  });
  ColourListReader reader(fds[0]);
  // Ends once the writer closes its end of the pipe.
  const auto pieces = reader_pieces(reader);
  writer.join();
  EXPECT_EQ(reader.error(), 0);
  EXPECT_EQ(pieces, expected);
}

TEST(ColourListReader, ReportsReadErrors) {
  ScratchDir dir;
  ColourListReader reader;
  ASSERT_TRUE(reader.open(dir.path().c_str()));  // a folder opens, but reads fail
  std::string_view piece;
  EXPECT_FALSE(reader.next(&piece));
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_FALSE(reader.next(&piece));  // and stays failed

  ColourListReader missing;
  // Cleared so that ENOENT below must come from this open().
  errno = 0;
  EXPECT_FALSE(missing.open((dir / "nothing.txt").c_str()));
  EXPECT_EQ(errno, ENOENT);
  // A reader whose open() failed yields no pieces.
  EXPECT_FALSE(missing.next(&piece));
}

}  // namespace
}  // namespace tintab
