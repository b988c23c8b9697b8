// colour_scan_test.cc - the line scanner, from a table of pieces and outcomes.
#include "colour_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace tintab {
namespace {

using K = LineKind;

// Runs scan_colour_line() over one table of pieces, each row giving a piece and the outcome it
// must have. ScanTable turns each ScanCase into a test of its own, and the single test body
// compares first the kind, then as much of the result as that kind carries. A new rule of the
// entry format is therefore covered by adding a row, with no new code.
struct ScanCase {
  const char* why;
  // A std::string rather than a C string, because some pieces hold zero bytes.
  std::string piece;
  LineKind kind;
  std::string name;  // for entry and out_of_range
  // The defaults let rows of other kinds leave the numbers out; they are compared for entries
  // alone.
  int red = 0, green = 0, blue = 0;
};

// gtest finds this operator through the type's namespace and uses it to print a failing parameter,
// so the report shows the row's label.
std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.why; }

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesTheOutcomeOfTheEntryFormat) {
  const ScanCase& c = GetParam();
  const ColourLine line = scan_colour_line(c.piece);
  // Fatal, because the name and numbers cannot be judged once the kind is wrong.
  ASSERT_EQ(line.kind, c.kind);
  // An out-of-range line still has a name to check, but its numbers are not compared: one such as
  // 4294967296 does not even fit an int.
  if (c.kind == K::entry || c.kind == K::out_of_range) {
    EXPECT_EQ(line.name, c.name);
  }
  if (c.kind == K::entry) {
    EXPECT_EQ(line.red, c.red);
    EXPECT_EQ(line.green, c.green);
    EXPECT_EQ(line.blue, c.blue);
  }
}

// The last row puts 505 of these after the six bytes "1 2 3 ", which makes 511, the longest piece
// the list reader cuts.
const std::string k511(511, 'x');

// Numbers end at the first byte that is no digit. "0x10 0 0 hex" reads 0 and then meets x where
// the second number should start, a syntax error; in "1 2 0x10" the third number is 0 and x10
// becomes the name. A missing name outranks a bad range, so "256 0 0" is a syntax error. 2^32
// would wrap to 0 in 32 bits, hence the rows beyond int and long. Pieces with zero bytes need
// their explicit lengths, and "\0" stands apart from "1 2 3" because "\01" would be one octal
// escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanTable,
    ::testing::Values(
        // Comments: only the very first byte counts.
        ScanCase{"bang", "!anything\n", K::comment, ""},
        ScanCase{"bare bang", "!", K::comment, ""},
        ScanCase{"bang before numbers", "!1 2 3 red\n", K::comment, ""},
        ScanCase{"bang after a blank", " !1 2 3 x\n", K::syntax_error, ""},
        // Plain entries.
        ScanCase{"simple", "255 0 0 Kiln Ember\n", K::entry, "Kiln Ember", 255, 0, 0},
        ScanCase{"no newline at end", "1 2 3 last", K::entry, "last", 1, 2, 3},
        ScanCase{"inner blanks kept", "1 2 3 dusk  haze\n", K::entry, "dusk  haze", 1, 2, 3},
        ScanCase{"trailing blanks kept", "1 2 3 haze  \n", K::entry, "haze  ", 1, 2, 3},
        ScanCase{"CR kept", "1 2 3 haze\r\n", K::entry, "haze\r", 1, 2, 3},
        ScanCase{"tabs and runs of blanks", "\t 1\t\t2   3 \t name\n", K::entry, "name", 1, 2, 3},
        ScanCase{"vertical tab and form feed are white space", "\v1\f2\r3\v\fname\n", K::entry, "name", 1, 2, 3},
        ScanCase{"CR before the name is skipped", "1 2 3\rname\n", K::entry, "name", 1, 2, 3},
        ScanCase{"name glued to the last digit", "255 0 0red\n", K::entry, "red", 255, 0, 0},
        ScanCase{"name starting with digits", "1 2 3 4 5\n", K::entry, "4 5", 1, 2, 3},
        ScanCase{"name starting with a sign", "1 2 3-5\n", K::entry, "-5", 1, 2, 3},
        ScanCase{"high bytes in the name", "1 2 3 \xe9t\xc3\xa9\xff\n", K::entry, "\xe9t\xc3\xa9\xff", 1, 2, 3},
        ScanCase{"high byte is not white space", "1 2 3\xa0name\n", K::entry, "\xa0name", 1, 2, 3},
        ScanCase{"bounds", "0 255 0 edge\n", K::entry, "edge", 0, 255, 0},
        // Signs and zeros.
        ScanCase{"plus sign", "+7 +0 +255 plus\n", K::entry, "plus", 7, 0, 255},
        ScanCase{"minus zero", "-0 -00 0 zero\n", K::entry, "zero", 0, 0, 0},
        ScanCase{"many leading zeros", "0000000000000000000000000255 000000000000000000001 0 z\n", K::entry, "z",
                 255, 1, 0},
        ScanCase{"hex prefix reads as 0 then stops", "0x10 0 0 hex\n", K::syntax_error, ""},
        ScanCase{"hex in the last field glues", "1 2 0x10\n", K::entry, "x10", 1, 2, 0},
        ScanCase{"sign without digits", "+ 1 2 3 x\n", K::syntax_error, ""},
        ScanCase{"double sign", "--1 2 3 x\n", K::syntax_error, ""},
        ScanCase{"sign before blank in second field", "1 - 2 3 x\n", K::syntax_error, ""},
        // Range: every value, every size.
        ScanCase{"256", "256 0 0 Too Big\n", K::out_of_range, "Too Big"},
        ScanCase{"minus one", "0 -1 0 neg\n", K::out_of_range, "neg"},
        ScanCase{"blue high", "0 0 999 b\n", K::out_of_range, "b"},
        ScanCase{"1000", "1000 0 0 k\n", K::out_of_range, "k"},
        ScanCase{"2^32 is not black", "4294967296 0 0 x\n", K::out_of_range, "x"},
        ScanCase{"-(2^32-1) is not 1", "-4294967295 1 1 y\n", K::out_of_range, "y"},
        ScanCase{"beyond long", "1 99999999999999999999999999999 1 big\n", K::out_of_range, "big"},
        ScanCase{"beyond long negative", "1 1 -99999999999999999999999999999 small\n", K::out_of_range, "small"},
        ScanCase{"int max", "2147483647 0 0 m\n", K::out_of_range, "m"},
        ScanCase{"leading zeros then too big", "000000000256 0 0 z\n", K::out_of_range, "z"},
        ScanCase{"range needs a name first", "256 0 0\n", K::syntax_error, ""},
        // Syntax errors.
        ScanCase{"empty piece", "", K::syntax_error, ""},
        ScanCase{"bare newline", "\n", K::syntax_error, ""},
        ScanCase{"blanks only", "  \t \r\n", K::syntax_error, ""},
        ScanCase{"two numbers", "1 2\n", K::syntax_error, ""},
        ScanCase{"three numbers, no name", "1 2 3\n", K::syntax_error, ""},
        ScanCase{"three numbers and blanks", "1 2 3   \t\r\n", K::syntax_error, ""},
        ScanCase{"word first", "red 1 2 3\n", K::syntax_error, ""},
        ScanCase{"letter inside the numbers", "1 2x 3 name\n", K::syntax_error, ""},
        ScanCase{"comma separated", "1,2,3 name\n", K::syntax_error, ""},
        // Zero bytes end the string the C library sees.
        ScanCase{"NUL ends the name", std::string("1 2 3 ab\0cd\n", 12), K::entry, "ab", 1, 2, 3},
        ScanCase{"NUL before the name", std::string("1 2 3 \0name\n", 12), K::syntax_error, ""},
        ScanCase{"NUL first", std::string("\0" "1 2 3 x\n", 9), K::syntax_error, ""},
        ScanCase{"NUL inside a number", std::string("1 2\0" "3 x\n", 8), K::syntax_error, ""},
        // A full 511-byte piece with no newline: the name runs to its end.
        ScanCase{"full piece", "1 2 3 " + k511.substr(0, 505), K::entry, k511.substr(0, 505), 1, 2, 3}));

}  // namespace
}  // namespace tintab
