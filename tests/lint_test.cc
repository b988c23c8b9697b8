// lint_test.cc - tintab-lint: the findings for small lists of every kind,
// from a table; the near-duplicate search against a search of all pairs;
// the message escapes and the command line; and runs of the built binary
// for the exit status and the summary.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "colour_difference.h"
#include "lint_request.h"
#include "list_lint.h"
#include "near_pairs.h"
#include "test_support.h"

namespace tintab::test {
namespace {

// "LINE: message" for each finding.
std::vector<std::string> findings_of(const std::string& list, double distance) {
  std::vector<std::string> out;
  for (const Finding& f : lint_pieces(fgets_pieces(list), distance))
    out.push_back(std::to_string(f.line) + ": " + f.message);
  return out;
}

struct LintCase {
  const char* what;
  std::string list;
  double distance;
  std::vector<std::string> expected;
};

const char kCrMend[] =
    " in a carriage return (Windows line ends), the first here; tintab keeps it in the key; mend the list with "
    "sed 's/\\r$//'";

std::vector<LintCase> lint_cases() {
  const std::string long_name(594, 'x');
  const std::string cut = "line longer than the 511 bytes tintab reads at once: it is cut after byte 511, and the rest "
                          "becomes line 2 of its own";
  return {
      {"a clean list", "! a comment\n10 20 30 Moss\n200 100 50\tKiln Ember\n", 1.0, {}},
      {"an empty list", "", 1.0, {}},
      {"what tintab reports, in its words",
       "1 2\n300 0 0 Big\n-1 0 0 Neg one\n\n1 2 3 ok",
       1.0,
       {"1: syntax error", "2: value for Big out of range", "3: value for Neg one out of range", "4: syntax error"}},
      {"a name out of range is escaped", "0 0 999 a\x01" "b\n", 1.0, {"1: value for a\\x01b out of range"}},
      {"a later key with another colour wins",
       "10 20 30 Moss\n40 50 60 MOSS\n",
       1.0,
       {"2: \"MOSS\" has the key of \"Moss\" on line 1: this line wins, 40 50 60 replaces 10 20 30"}},
      {"each later line names the line that held the key",
       "1 1 1 a\n90 90 90 A\n200 200 200 a\n",
       0,
       {"2: \"A\" has the key of \"a\" on line 1: this line wins, 90 90 90 replaces 1 1 1",
        "3: \"a\" has the key of \"A\" on line 2: this line wins, 200 200 200 replaces 90 90 90"}},
      {"plain repeats, as spelt and in capitals",
       "5 5 5 Fog\n5 5 5 Fog\n5 5 5 FOG\n",
       1.0,
       {"2: \"Fog\" repeats line 1 with the same colour", "3: \"FOG\" repeats line 2 (\"Fog\") with the same colour"}},
      {"a bad line replaces nothing", "1 1 1 a\n300 1 1 A\n", 1.0, {"2: value for A out of range"}},
      {"carriage returns once per list, with the count",
       "1 2 3 dusk\r\n90 90 90 plain\n200 5 6 dawn\r\n",
       0,
       {std::string("1: 2 names end") + kCrMend}},
      {"one carriage return", "! c\r\n1 2 3 dusk\r\n", 0, {std::string("2: 1 name ends") + kCrMend}},
      {"blanks at the end", "1 1 1 haze  \n90 90 90 tab\t\n200 200 200 both \r\n", 0,
       {"1: \"haze  \" ends in blanks, which tintab keeps in its key",
        "2: \"tab\\t\" ends in blanks, which tintab keeps in its key",
        std::string("3: 1 name ends") + kCrMend,
        "3: \"both \\r\" ends in blanks, which tintab keeps in its key"}},
      {"control bytes inside a name", "1 1 1 a\x01" "b\n90 90 90 c\td\n200 200 200 e\x7f\n", 0,
       {"1: \"a\\x01b\" holds control bytes, which tintab keeps in its key",
        "2: \"c\\td\" holds control bytes, which tintab keeps in its key",
        "3: \"e\\x7f\" holds control bytes, which tintab keeps in its key"}},
      {"C1 and bidi controls, each named once, and a raw 0x9b is not UTF-8",
       "1 1 1 a\xc2\x9b" "b\n90 90 90 txt.exe\xe2\x80\xae" "gpj\n200 200 200 \xe2\x81\xa6x\xe2\x81\xa9y\xe2\x81\xa6\n"
       "30 30 30 \xc2\x85z\xe2\x80\xaa\n60 60 60 raw\x9b\n120 120 120 fine\xc2\xa0\xe2\x80\x8f\n",
       0,
       {"1: \"a\\u009bb\" holds the C1 control U+009B, which terminals and text views act on instead of showing",
        "2: \"txt.exe\\u202egpj\" holds the bidi control U+202E, which terminals and text views act on instead of "
        "showing",
        "3: \"\\u2066x\\u2069y\\u2066\" holds the bidi controls U+2066 and U+2069, which terminals and text views act "
        "on instead of showing",
        "4: \"\\u0085z\\u202a\" holds the C1 and bidi controls U+0085 and U+202A, which terminals and text views act "
        "on instead of showing",
        "5: \"raw\\x9b\" holds bytes that are not UTF-8"}},
      {"bytes that are not UTF-8, and UTF-8 that is fine",
       "1 1 1 caf\xe9\n90 90 90 caf\xc3\xa9\n200 200 200 \xc3\n",
       0,
       {"1: \"caf\\xe9\" holds bytes that are not UTF-8", "3: \"\\xc3\" holds bytes that are not UTF-8"}},
      {"quotes and backslashes in a name are escaped", "1 1 1 a\"b\\\n1 1 1 A\"B\\\n", 0,
       {"2: \"A\\\"B\\\\\" repeats line 1 (\"a\\\"b\\\\\") with the same colour"}},
      {"a line cut at the piece limit", "1 2 3 " + long_name + "\n", 1.0, {"1: " + cut, "2: syntax error"}},
      {"a line of 511 bytes and its newline", "1 2 3 " + std::string(505, 'y') + "\n", 1.0,
       {"1: " + cut, "2: syntax error"}},
      {"a last line of 511 bytes is whole", "1 2 3 " + std::string(505, 'y'), 1.0, {}},
      {"a long comment's rest is a line", std::string("!").append(520, 'c') + "\n", 1.0, {"1: " + cut, "2: syntax error"}},
      {"near duplicates name both lines, the later one reports",
       "255 0 0 Ember\n0 0 255 Sea\n254 0 0 Ember Two\n",
       1.0,
       {"3: \"Ember Two\" is a near duplicate of \"Ember\" on line 1: they differ by 0.21 (CIEDE2000)"}},
      {"only stored records are near duplicates",
       "255 0 0 a\n0 0 0 A\n254 0 0 b\n9 9 9 x\n9 9 9 y\n",
       1.0,
       {"2: \"A\" has the key of \"a\" on line 1: this line wins, 0 0 0 replaces 255 0 0",
        "5: \"y\" is a near duplicate of \"x\" on line 4: they differ by 0.00 (CIEDE2000)"}},
      {"a near duplicate follows its line's own findings, by the earlier line",
       "9 9 9 x\n9 9 9 y\n9 9 9 Z \n",
       1.0,
       {"2: \"y\" is a near duplicate of \"x\" on line 1: they differ by 0.00 (CIEDE2000)",
        "3: \"Z \" ends in blanks, which tintab keeps in its key",
        "3: \"Z \" is a near duplicate of \"x\" on line 1: they differ by 0.00 (CIEDE2000)",
        "3: \"Z \" is a near duplicate of \"y\" on line 2: they differ by 0.00 (CIEDE2000)"}},
      {"a distance of 0 seeks none", "9 9 9 x\n9 9 9 y\n", 0, {}},
      {"a wider distance finds more", "255 0 0 Ember\n250 0 0 Ember Two\n", 1.0, {}},
      {"a wider distance finds more, at 3",
       "255 0 0 Ember\n250 0 0 Ember Two\n",
       3.0,
       {"2: \"Ember Two\" is a near duplicate of \"Ember\" on line 1: they differ by 1.05 (CIEDE2000)"}},
  };
}

TEST(LintFindings, EveryKindGivesItsExactFindings) {
  for (const LintCase& c : lint_cases()) {
    EXPECT_EQ(findings_of(c.list, c.distance), c.expected) << c.what;
  }
}

TEST(LintFindings, ReadErrorSeeksNoNearDuplicates) {
  ListLinter linter(1.0);
  for (const std::string& p : fgets_pieces("9 9 9 x\n9 9 9 y\n1 2\n")) linter.piece(p);
  const std::vector<Finding> found = linter.finish(false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, FindingKind::syntax_error);
}

// Every pair below the distance, by computing CIEDE2000 for all of them.
std::vector<NearPair> all_pairs_below(const std::vector<ColourValue>& colours, double distance) {
  std::vector<Lab> lab;
  for (const ColourValue& c : colours) lab.push_back(srgb8_to_lab(c.red, c.green, c.blue));
  std::vector<NearPair> pairs;
  for (std::size_t b = 0; b < colours.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      const double d = ciede2000(lab[a], lab[b]);
      if (d < distance) pairs.push_back({a, b, d});
    }
  return pairs;
}

TEST(NearPairs, FindsExactlyThePairsOfASearchOfAllPairs) {
  struct Sample {
    const char* what;
    unsigned seed;
    int spread;  // intensities drawn from 0..spread-1, crowding the colours
    double distance;
  };
  const Sample samples[] = {
      {"random colours", 1, 256, 1.0}, {"random colours, wider", 2, 256, 2.5},
      {"crowded darks", 3, 48, 1.0},   {"crowded, with equal colours", 4, 12, 0.5},
  };
  for (const Sample& s : samples) {
    std::mt19937 rng(s.seed);
    std::vector<ColourValue> colours;
    for (int i = 0; i < 2500; ++i)
      colours.push_back({static_cast<std::uint16_t>(rng() % s.spread), static_cast<std::uint16_t>(rng() % s.spread),
                         static_cast<std::uint16_t>(rng() % s.spread)});
    // Greys and the corners, where S_L is largest.
    for (int g = 0; g < 256; g += 3) colours.push_back({static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(g),
                                                        static_cast<std::uint16_t>(g)});
    const std::vector<NearPair> got = near_pairs(colours, s.distance);
    const std::vector<NearPair> want = all_pairs_below(colours, s.distance);
    ASSERT_EQ(got.size(), want.size()) << s.what;
    EXPECT_FALSE(want.empty()) << s.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << s.what;
      EXPECT_EQ(got[i].second, want[i].second) << s.what;
      EXPECT_EQ(got[i].difference, want[i].difference) << s.what;
    }
  }
  EXPECT_TRUE(near_pairs({{1, 1, 1}, {1, 1, 1}}, 0).empty());
}

TEST(LintArguments, TableOfCommandLines) {
  using O = ParsedLint::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    double distance;
    std::vector<std::string> lists;
    std::string error;
  };
  const Case cases[] = {
      {{}, O::usage, 1.0, {}, ""},
      {{"--help"}, O::help, 1.0, {}, ""},
      {{"--version"}, O::version, 1.0, {}, ""},
      {{"a.txt"}, O::run, 1.0, {"a.txt"}, ""},
      {{"a.txt", "b.txt"}, O::run, 1.0, {"a.txt", "b.txt"}, ""},
      {{"--distance=2.5", "a.txt"}, O::run, 2.5, {"a.txt"}, ""},
      {{"--distance=0", "a.txt"}, O::run, 0.0, {"a.txt"}, ""},
      {{"--distance=.5", "a.txt"}, O::run, 0.5, {"a.txt"}, ""},
      {{"--", "--distance=2", "-"}, O::run, 1.0, {"--distance=2", "-"}, ""},
      {{"--distance=", "a.txt"}, O::error, 0, {}, "bad distance \"\" for --distance: give a number from 0 to 100, such as 1 or 2.5"},
      {{"--distance=-1", "a"}, O::error, 0, {}, "bad distance \"-1\" for --distance: give a number from 0 to 100, such as 1 or 2.5"},
      {{"--distance=1e3", "a"}, O::error, 0, {}, "bad distance \"1e3\" for --distance: give a number from 0 to 100, such as 1 or 2.5"},
      {{"--distance=101", "a"}, O::error, 0, {}, "bad distance \"101\" for --distance: give a number from 0 to 100, such as 1 or 2.5"},
      {{"--distance=1.2.3", "a"}, O::error, 0, {}, "bad distance \"1.2.3\" for --distance: give a number from 0 to 100, such as 1 or 2.5"},
      {{"--near", "a"}, O::error, 0, {}, "unknown option \"--near\""},
      {{"--distance=1"}, O::usage, 1.0, {}, ""},
  };
  for (const Case& c : cases) {
    const ParsedLint p = parse_lint_arguments(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.outcome, c.outcome) << what;
    EXPECT_EQ(p.error, c.error) << what;
    if (c.outcome == O::run) {
      EXPECT_EQ(p.request.distance, c.distance) << what;
      EXPECT_EQ(p.request.lists, c.lists) << what;
    }
  }
}

RunResult lint(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TINTAB_LINT_BIN);
  return run(args, {.cwd = dir.path()});
}

TEST(LintRun, StatusOutputAndSummary) {
  const std::string me = std::string(TINTAB_LINT_BIN) + ":  ";
  ScratchDir dir;
  write_file(dir / "clean.txt", "10 20 30 Moss\n200 100 50 Kiln Ember\n");
  write_file(dir / "c.txt", "1 2\n10 20 30 Moss\n40 50 60 MOSS\n");
  {
    const RunResult r = lint(dir, {"clean.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, me + "no findings in 1 list\n");
  }
  {
    const RunResult r = lint(dir, {"c.txt", "clean.txt", "c.txt"});
    EXPECT_EQ(r.status, 1);
    const std::string one = "c.txt:1: syntax error\n"
                            "c.txt:3: \"MOSS\" has the key of \"Moss\" on line 2: this line wins, 40 50 60 replaces 10 20 30\n";
    EXPECT_EQ(r.out, one + one);
    EXPECT_EQ(r.err, me + "4 findings in 3 lists: 2 syntax errors, 2 replaced keys\n");
  }
  {
    // A list that cannot be read is trouble, and the others are still checked.
    const RunResult r = lint(dir, {"missing.txt", "c.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, me + "unable to open colour list \"missing.txt\" (error 2, No such file or directory)\n" + me +
                         "2 findings in 2 lists: 1 syntax error, 1 replaced key\n");
    EXPECT_NE(r.out.find("c.txt:1: syntax error\n"), std::string::npos);
  }
  {
    // A folder opens but cannot be read.
    const RunResult r = lint(dir, {"."});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("error reading colour list \".\" (error 21, "), std::string::npos) << r.err;
  }
  const std::string usage = "Usage : tintab-lint  [--distance=<d>] <list>... \n";
  {
    const RunResult r = lint(dir, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage);
  }
  {
    const RunResult r = lint(dir, {"--distance=x", "c.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, me + "bad distance \"x\" for --distance: give a number from 0 to 100, such as 1 or 2.5\n" + usage);
  }
  {
    // The usage, then the options (command_line_test.cc has the rest).
    const RunResult r = lint(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(usage + "\nOptions:\n")) << r.out;
  }
}

// What the lint says is what tintab does: its reported lines, and the
// records it stores, for a list with every kind of line.
TEST(LintRun, AgreesWithWhatTintabReportsAndStores) {
  ScratchDir dir;
  const std::string list = "! c\n1 2\n300 1 1 Big\n10 20 30 Moss\n40 50 60 MOSS\n5 5 5 fog \n" + std::string(600, 'z') +
                           "\n7 7 7 dusk\r\n";
  write_file(dir / "c.txt", list);
  const RunResult built = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(built.status, 0) << built.err;
  std::string reported;
  for (const Finding& f : lint_pieces(fgets_pieces(list), 0)) {
    if (f.kind == FindingKind::syntax_error) reported += "syntax error on line " + std::to_string(f.line) + "\n";
    if (f.kind == FindingKind::out_of_range) reported += f.message + "\n";
  }
  EXPECT_EQ(built.err, reported);
  std::map<std::string, std::string> stored;
  ListRecordSet set;
  std::int64_t n = 0;
  for (const std::string& p : fgets_pieces(list)) set.add(++n, scan_colour_line(p));
  for (const ListRecord& r : set.records())
    stored[r.key] = value_bytes(r.intensities.red, r.intensities.green, r.intensities.blue);
  EXPECT_EQ(read_records(dir / "c"), stored);
}

}  // namespace
}  // namespace tintab::test
