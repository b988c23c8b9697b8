// lint_test.cc - tintab-lint: the findings for small lists of every kind,
// from a table; the name findings from a table of pairs, with the pairs
// that must not be flagged, and the folding from the table the colour
// chart's tests read too; the near-duplicate search against a search of
// all pairs; the command line, with each --no-KIND spelt as its kind; the
// escapes of the GitHub and SARIF formats; and runs of the built binary for the exit
// status, the summary, --baseline, --allow, --max-findings, and the
// memory of a list with millions of findings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "colour_difference.h"
#include "colour_scan.h"
#include "finding_formats.h"
#include "lint_request.h"
#include "list_lint.h"
#include "list_records.h"
#include "name_fold.h"
#include "near_index.h"
#include "test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two conditions are nested because a preprocessor without __has_feature could not parse a
// call to it in the same #if. The memory test checks this macro and __SANITIZE_ADDRESS__, so
// either way of announcing the address sanitizer is enough.
#define TINTAB_ASAN_BUILD 1
#endif
#endif

namespace tintab::test {
namespace {

// "LINE: message" for each finding.
std::vector<std::string> findings_of(const std::string& list, double distance,
                                     const std::vector<FindingKind>& off = {}) {
  // Kinds not listed in `off` keep their defaults, so a test that names no kind runs with the
  // linter's usual set and changes only the distance.
  LintSettings settings;
  settings.distance = distance;
  // The switches are indexed by the enumerator's value, which is why the kind is cast before use.
  for (const FindingKind k : off) settings.off[static_cast<std::size_t>(k)] = true;
  std::vector<std::string> out;
  // The strings stay in the order lint_pieces gives them. Tests compare the whole vector, so the
  // order of the findings is checked along with their words.
  for (const Finding& f : lint_pieces(fgets_pieces(list), settings))
    out.push_back(std::to_string(f.line) + ": " + f.message);
  return out;
}

// One row of the findings table. A row passes only if the findings equal `expected` in number,
// order and wording. A distance of 0 turns the near-duplicate search off, which lets rows about
// other kinds use colours without regard to how close they are.
struct LintCase {
  const char* what;
  std::string list;
  double distance;
  std::vector<std::string> expected;
  // The default lets a row leave this out. The few that set it show what is left once a kind is
  // off, such as near duplicates at 0.00 when same_colour no longer claims equal colours.
  std::vector<FindingKind> off = {};
};

// The tail shared by the carriage-return rows. It starts after the verb, because each row supplies
// the count and its grammar: "2 names end" or "1 name ends". The doubled backslash puts a plain \r
// in the sed command the user is shown.
const char kCrMend[] =
    " in a carriage return (Windows line ends), the first here; tintab keeps it in the key; mend the list with "
    "sed 's/\\r$//'";

// Rows are independent lists, so one can be added anywhere. Give a new row colours that are far
// apart or a distance of 0, or its expected findings must also name the near duplicates.
std::vector<LintCase> lint_cases() {
  const std::string long_name(594, 'x');
  const std::string one = "1: ";
  const std::string cut = "line longer than the 511 bytes tintab reads at once: it is cut after byte 511, and the rest "
                          "becomes line 2 of its own";
  // Literals such as "a\x01" "b" are split because a hex escape takes every hex digit after it:
  // "\x01b" would be the single byte 0x1b. Rows with a repeated key show that a replaced record
  // drops out of later comparisons: once "A" has replaced "a", 254 0 0 is not reported near the
  // 255 0 0 that "a" held. The Fern and Bracken row guards the rounding: two decimals would print
  // 0.996 as 1.00, which is not below the distance of 1.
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
      {"a line cut at the piece limit", "1 2 3 " + long_name + "\n", 1.0, {one + cut, "2: syntax error"}},
      {"a line of 511 bytes and its newline", "1 2 3 " + std::string(505, 'y') + "\n", 1.0,
       {one + cut, "2: syntax error"}},
      {"a last line of 511 bytes is whole", "1 2 3 " + std::string(505, 'y'), 1.0, {}},
      {"a long comment's rest is a line", std::string("!").append(520, 'c') + "\n", 1.0, {one + cut, "2: syntax error"}},
      {"near duplicates name both lines, the later one reports",
       "255 0 0 Ember\n0 0 255 Sea\n254 0 0 Ember Two\n",
       1.0,
       {"3: \"Ember Two\" is a near duplicate of \"Ember\" on line 1: they differ by 0.21 (CIEDE2000)"}},
      {"only stored records are near duplicates or share a colour",
       "255 0 0 a\n0 0 0 A\n254 0 0 b\n9 9 9 x\n9 9 9 y\n",
       1.0,
       {"2: \"A\" has the key of \"a\" on line 1: this line wins, 0 0 0 replaces 255 0 0",
        "5: \"y\" has the colour of \"x\" on line 4 (9 9 9)"}},
      {"one colour under three names: each later one names the first",
       "9 9 9 x\n9 9 9 y\n9 9 9 Z \n",
       1.0,
       {"2: \"y\" has the colour of \"x\" on line 1 (9 9 9)",
        "3: \"Z \" ends in blanks, which tintab keeps in its key",
        "3: \"Z \" has the colour of \"x\" on line 1 (9 9 9)"}},
      {"a near duplicate follows its line's own findings, by the earlier line",
       "9 9 9 x\n9 9 9 y\n9 9 9 Z \n",
       1.0,
       {"2: \"y\" is a near duplicate of \"x\" on line 1: they differ by 0.00 (CIEDE2000)",
        "3: \"Z \" ends in blanks, which tintab keeps in its key",
        "3: \"Z \" is a near duplicate of \"x\" on line 1: they differ by 0.00 (CIEDE2000)",
        "3: \"Z \" is a near duplicate of \"y\" on line 2: they differ by 0.00 (CIEDE2000)"},
       {FindingKind::same_colour}},
      {"a difference just below the distance prints below it",
       "0 40 0 Fern\n2 38 0 Bracken\n",
       1.0,
       {"2: \"Bracken\" is a near duplicate of \"Fern\" on line 1: they differ by 0.996 (CIEDE2000)"}},
      {"a byte-order mark, with its mend, and the syntax error tintab reports",
       "\xEF\xBB\xBF" "10 20 30 Moss\n40 50 60 Fern\n",
       1.0,
       {"1: the list starts with a UTF-8 byte-order mark, which tintab reads as part of line 1; mend the list with "
        "sed '1s/^\\xEF\\xBB\\xBF//'",
        "1: syntax error"}},
      {"a byte-order mark switched off", "\xEF\xBB\xBF! c\n", 1.0, {"1: syntax error"}, {FindingKind::byte_order_mark}},
      {"a byte-order mark later in a list is only a name's bytes", "10 20 30 Moss\n40 50 60 \xEF\xBB\xBF" "Fern\n", 1.0, {}},
      {"a distance of 0 seeks no near duplicates; a shared colour is a kind of its own", "9 9 9 x\n9 9 8 y\n9 9 9 z\n", 0,
       {"3: \"z\" has the colour of \"x\" on line 1 (9 9 9)"}},
      {"a wider distance finds more", "255 0 0 Ember\n250 0 0 Ember Two\n", 1.0, {}},
      {"a wider distance finds more, at 3",
       "255 0 0 Ember\n250 0 0 Ember Two\n",
       3.0,
       {"2: \"Ember Two\" is a near duplicate of \"Ember\" on line 1: they differ by 1.05 (CIEDE2000)"}},
  };
}

// One test walks the whole table. EXPECT_EQ does not stop at a failure, so a change of wording
// shows every row it touches in one run.
TEST(LintFindings, EveryKindGivesItsExactFindings) {
  for (const LintCase& c : lint_cases()) {
    // The row's description is the only thing that tells which list failed, so keep each one
    // distinct.
    EXPECT_EQ(findings_of(c.list, c.distance, c.off), c.expected) << c.what;
  }
}

TEST(LintFindings, ReadErrorSeeksNoNearDuplicates) {
  // The linter is driven by hand here, piece by piece and then finish, because the other tests go
  // through lint_pieces and have no way to say that reading failed.
  ListLinter linter;
  for (const std::string& p : fgets_pieces("9 9 9 x\n9 9 9 y\n1 2\n")) linter.piece(p);
  std::vector<Finding> found;
  linter.finish(false, [&](const Finding& f) {
    found.push_back(f);
    return true;
  });
  // An ASSERT, since the next line reads found[0] and an empty vector has no such element.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, FindingKind::syntax_error);
}

// Two names on lines 1 and 2, with colours far apart: the kind of the one
// finding between them, or none.
TEST(NameFindings, TableOfPairsWithThoseThatMustNotBeFlagged) {
  struct Pair {
    const char* first;
    const char* second;
    // nullopt marks a pair that must give no finding at all, not merely no name finding.
    std::optional<FindingKind> kind;
  };
  using K = FindingKind;
  // The rows also fix where kinds meet. Case and hyphens do not hide a plural ("Heath Pinks",
  // "heath-pink"), and a pair that differs by both a stopword and a plural is a stopword finding
  // ("Heart of Golds", "Heart Gold"). Below the divide are the limits: names made only of
  // stopwords do not match each other, three words in another order are not a swap, and Ø does not
  // fold to O although ē and è fold to e.
  const Pair pairs[] = {
      {"Snow Pink", "Snow-Pink", K::look_alike},
      {"Snow Pink", "Snowpink", K::look_alike},
      {"Snow-Pink", "snow_pink", K::look_alike},
      {"ZHĒN", "Zhen", K::look_alike},
      {"Crème Brûlée", "Creme Brulee", K::look_alike},
      {"Straße", "STRASSE", K::look_alike},
      {"Robin's Egg", "Robins Egg", K::look_alike},
      {"Beach Sand", "Beach Sands", K::plural},
      {"Heath Pinks", "heath-pink", K::plural},
      {"Heart Gold", "Heart of Gold", K::stopword},
      {"The Harbour", "Harbour", K::stopword},
      {"Fog on the Tyne", "Fog Tyne", K::stopword},
      {"Heart of Golds", "Heart Gold", K::stopword},
      {"Beach Sand", "Sand Beach", K::word_order},
      {"Ember-Red", "red ember", K::word_order},
      // Not to be flagged.
      {"Sand", "Sandy", std::nullopt},
      {"Red Brick", "Brick Red Dust", std::nullopt},
      {"Moss", "Mos", std::nullopt},
      {"Gas", "Ga", std::nullopt},
      {"Sea 1", "Sea 11", std::nullopt},
      {"Snow Pink", "Snow Ink", std::nullopt},
      {"Offshore", "Shore", std::nullopt},
      {"The", "Of", std::nullopt},
      {"Dusk Dusk", "Dusk", std::nullopt},
      {"Pale Sea Foam", "Sea Foam Pale", std::nullopt},
      {"Øresund", "Oresund", std::nullopt},
  };
  for (const Pair& p : pairs) {
    // Black and white lie far apart, so neither a near duplicate nor a shared colour can arise at
    // the default distance, and whatever is found comes from the names.
    const std::string list = std::string("0 0 0 ") + p.first + "\n255 255 255 " + p.second + "\n";
    const std::vector<Finding> found = lint_pieces(fgets_pieces(list));
    const std::string what = std::string(p.first) + " / " + p.second;
    // A pair with no kind ends here, because the checks below read *p.kind and found[0].
    if (!p.kind) {
      EXPECT_TRUE(found.empty()) << what << ": " << (found.empty() ? "" : found[0].message);
      continue;
    }
    // Exactly one finding: a pair that fits several rules must still be reported under a single
    // kind.
    ASSERT_EQ(found.size(), 1u) << what;
    EXPECT_EQ(found[0].kind, *p.kind) << what << ": " << found[0].message;
    // The later of the two lines carries the finding and the earlier one is only named in the
    // message.
    EXPECT_EQ(found[0].line, 2) << what;
    // With its kind off the pair must give nothing, so it may not come back under another kind.
    // "Heart of Golds" and "Heart Gold", for example, must not turn into a plural finding when
    // stopwords are switched off.
    LintSettings off;
    off.off[static_cast<std::size_t>(*p.kind)] = true;
    EXPECT_TRUE(lint_pieces(fgets_pieces(list), off).empty()) << what << " with its kind switched off";
  }
  // Each kind's words, once.
  EXPECT_EQ(findings_of("1 1 1 Snow Pink\n200 1 1 Snow-Pink\n1 200 1 Beach Sands\n1 1 200 Beach Sand\n"
                        "99 9 9 Heart of Gold\n9 99 9 Heart Gold\n9 9 99 Sand Beach\n",
                        0),
            (std::vector<std::string>{
                "2: \"Snow-Pink\" reads as \"Snow Pink\" on line 1 once case, accents, spacing and punctuation are set aside",
                "4: \"Beach Sand\" is \"Beach Sands\" on line 3 but for a plural \"s\"",
                "6: \"Heart Gold\" is \"Heart of Gold\" on line 5 but for stopwords",
                "7: \"Sand Beach\" is \"Beach Sand\" on line 4 with its words swapped",
            }));
}

// A list long enough for the name pairs to be sought on several threads,
// each folding a run of the records: pairs whose names lie in different
// runs, at the first and last records, three names of one key, and a key
// given twice in different cases on either side of a run's end (the last
// line wins, and the later look-alike pairs with it). The findings are the
// same on one thread and on many.
TEST(NameFindings, TheSameOnOneThreadAndOnManyAcrossTheRuns) {
  constexpr int kLines = 5000;  // past the 2,048 records from which the threads share the work
  std::vector<std::string> names(kLines);
  // The filler names carry distinct numbers of one length, from "tone 100000" to "tone 104999", so
  // they give no findings of their own and `want` holds only the placed names.
  for (int i = 0; i < kLines; ++i) names[i] = "tone " + std::to_string(100000 + i);
  const std::pair<int, const char*> placed[] = {
      {0, "Kiln Ember"},      {kLines - 1, "Kiln-Ember"},  // the first record and the last
      {10, "Dusk Fern"},      {1300, "dusk-fern"},    {4000, "DuskFern"},
      {700, "Harbour Sands"}, {2600, "Harbour Sand"},
      {900, "Gull of Slate"}, {3333, "Gull Slate"},
      {1249, "Reed Lantern"}, {1250, "Lantern Reed"},
      {620, "Quiet Pewter"},  {630, "QUIET PEWTER"},  {4500, "quiet-pewter"},
  };
  // This must come after the filler loop, which would otherwise overwrite the placed names.
  for (const auto& [at, name] : placed) names[at] = name;
  std::string list;
  // Red is i % 256 and green i / 256, so each line has a colour of its own and none is reported as
  // shared. Index 620 gives 108 2 40 and index 630 gives 118 2 40, the colours that the
  // replaced-key message in `want` quotes.
  for (int i = 0; i < kLines; ++i)
    list += std::to_string(i % 256) + " " + std::to_string(i / 256) + " 40 " + names[i] + "\n";
  // Runs the same list with a given number of threads. Only `threads` differs between calls, so
  // any difference in the result comes from how the work was split.
  const auto findings = [&](unsigned threads) {
    LintSettings settings;
    // Neighbouring lines differ by one step of red, which would bury the name findings in near
    // duplicates if the search were on.
    settings.distance = 0;
    settings.threads = threads;
    std::vector<std::string> out;
    for (const Finding& f : lint_pieces(fgets_pieces(list), settings))
      out.push_back(std::to_string(f.line) + ": " + f.message);
    return out;
  };
  const std::string set_aside = " once case, accents, spacing and punctuation are set aside";
  const std::vector<std::string> want = {
      "631: \"QUIET PEWTER\" has the key of \"Quiet Pewter\" on line 621: this line wins, 118 2 40 replaces 108 2 40",
      "1251: \"Lantern Reed\" is \"Reed Lantern\" on line 1250 with its words swapped",
      "1301: \"dusk-fern\" reads as \"Dusk Fern\" on line 11" + set_aside,
      "2601: \"Harbour Sand\" is \"Harbour Sands\" on line 701 but for a plural \"s\"",
      "3334: \"Gull Slate\" is \"Gull of Slate\" on line 901 but for stopwords",
      "4001: \"DuskFern\" reads as \"Dusk Fern\" on line 11" + set_aside,
      "4501: \"quiet-pewter\" reads as \"QUIET PEWTER\" on line 631" + set_aside,
      "5000: \"Kiln-Ember\" reads as \"Kiln Ember\" on line 1" + set_aside,
  };
  // One thread is held to the written list first. If this fails the findings themselves have
  // changed, while a failure only in the loop below points to the division of the work.
  EXPECT_EQ(findings(1), want);
  for (const unsigned threads : {2u, 3u, 8u}) EXPECT_EQ(findings(threads), want) << threads << " threads";
}

// The rows that the colour chart's filter is tested against too.
TEST(NameFolding, TheTableSharedWithTheChart) {
  // The macro holds the path of the table and comes from the build. Each row is a name, a tab and
  // the folded text expected for it.
  std::ifstream table(TINTAB_NAME_FOLDING);
  // Without this a missing table would give no rows, and the failure would be about the count
  // instead of the path.
  ASSERT_TRUE(table) << TINTAB_NAME_FOLDING;
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    // Blank lines and lines that start with '!' are not rows and are not counted.
    if (line.empty() || line[0] == '!') continue;
    const std::size_t tab = line.find('\t');
    // It has to stop here: npos + 1 wraps to 0, so a row without a tab would be compared with the
    // whole of itself.
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(folded_text(line.substr(0, tab)), line.substr(tab + 1)) << line;
    ++rows;
  }
  // A table that was emptied or held only comments would otherwise pass with nothing compared.
  EXPECT_GT(rows, 10);
  // A name that is not UTF-8 folds byte by byte.
  EXPECT_EQ(folded_text("Caf\xe9 NOIR"), "caf\xe9 noir");
}

// Every pair below the distance, by computing CIEDE2000 for all of them.
std::vector<NearPair> all_pairs_below(const std::vector<ColourValue>& colours, double distance) {
  // Each colour is converted once and the pairs reuse it, since the loops below look at every
  // pair.
  std::vector<Lab> lab;
  for (const ColourValue& c : colours) lab.push_back(srgb8_to_lab(c.red, c.green, c.blue));
  std::vector<NearPair> pairs;
  // The pairs come out by the later index and then by the earlier one, with `first` the smaller of
  // the two. near_pairs must give the same order, because the test compares the two results
  // position by position.
  for (std::size_t b = 0; b < colours.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      const double d = ciede2000(lab[a], lab[b]);
      // The comparison is strict: a pair exactly at the distance is left out, and a distance of 0
      // gives no pairs, not even of equal colours.
      if (d < distance) pairs.push_back({a, b, d});
    }
  return pairs;
}

// The plain search is the yardstick for the indexed one. The lists stay at 2,586 colours, the
// 2,500 drawn and 86 greys, so that computing all of their 3,342,405 pairs remains affordable.
TEST(NearPairs, FindsExactlyThePairsOfASearchOfAllPairs) {
  struct Sample {
    const char* what;
    unsigned seed;
    int spread;  // intensities drawn from 0..spread-1, crowding the colours
    double distance;
  };
  // The samples differ in how crowded the colours are. With a spread of 12 there are only 12 * 12
  // * 12 = 1,728 possible colours for 2,500 draws, so some are certain to be equal.
  const Sample samples[] = {
      {"random colours", 1, 256, 1.0}, {"random colours, wider", 2, 256, 2.5},
      {"crowded darks", 3, 48, 1.0},   {"crowded, with equal colours", 4, 12, 0.5},
  };
  for (const Sample& s : samples) {
    // The standard fixes the output of mt19937 for a given seed, so a failing sample comes out the
    // same on every run and platform.
    std::mt19937 rng(s.seed);
    std::vector<ColourValue> colours;
    // The three draws stand in a braced list, which is evaluated from left to right, so red, green
    // and blue take successive values in a fixed order.
    for (int i = 0; i < 2500; ++i)
      colours.push_back({static_cast<std::uint16_t>(rng() % s.spread), static_cast<std::uint16_t>(rng() % s.spread),
                         static_cast<std::uint16_t>(rng() % s.spread)});
    // Greys and the corners, where S_L is largest.
    for (int g = 0; g < 256; g += 3) colours.push_back({static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(g),
                                                        static_cast<std::uint16_t>(g)});
    // The greys have been added by now. They run from 0 to 255 in steps of 3, and as 255 is a
    // multiple of 3 both black and white are among them.
    const std::vector<NearPair> got = near_pairs(colours, s.distance);
    const std::vector<NearPair> want = all_pairs_below(colours, s.distance);
    // The loop below indexes `want` by the size of `got`, so unequal sizes have to stop the test
    // here.
    ASSERT_EQ(got.size(), want.size()) << s.what;
    // A sample with no pair below its distance would agree trivially and prove nothing about the
    // index.
    EXPECT_FALSE(want.empty()) << s.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << s.what;
      EXPECT_EQ(got[i].second, want[i].second) << s.what;
      // Equality is exact, with no tolerance. near_pairs has to arrive at the very double that
      // ciede2000 gives for the earlier colour and then the later one. A faster approximation may
      // serve to discard pairs but not to report them.
      EXPECT_EQ(got[i].difference, want[i].difference) << s.what;
    }
  }
  // Two equal colours differ by 0, which is not below 0.
  EXPECT_TRUE(near_pairs({{1, 1, 1}, {1, 1, 1}}, 0).empty());
}

TEST(LintArguments, TableOfCommandLines) {
  using O = ParsedLint::Outcome;
  // `distance` and `lists` are compared only in rows whose outcome is run, and in the other rows
  // they merely fill the braces. `error` is compared in all rows, so an outcome other than error
  // must leave it empty.
  struct Case {
    std::vector<std::string> args;
    O outcome;
    double distance;
    std::vector<std::string> lists;
    std::string error;
  };
  // Some edges are easy to break. After "--" even "--distance=2" is a list. "1e3" is refused
  // although strtod would read it as a number. Options without any list give the usage, not an
  // error. An empty value after '=' is an error, not a request for the default.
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
      {{"--max-findings=0", "a"}, O::error, 0, {}, "bad count \"0\" for --max-findings: give a whole number from 1 up"},
      {{"--max-findings=1k", "a"}, O::error, 0, {}, "bad count \"1k\" for --max-findings: give a whole number from 1 up"},
      {{"--baseline=", "a"}, O::error, 0, {}, "--baseline needs a colour list or a database: --baseline=<old>"},
      {{"--allow=", "a"}, O::error, 0, {}, "--allow needs a file of allowed pairs: --allow=<file>"},
      {{"--no-plurals", "a"}, O::error, 0, {}, "unknown option \"--no-plurals\""},
      {{"--format=xml", "a"}, O::error, 0, {}, "bad format \"xml\" for --format: give text, json, github or sarif"},
      {{"--format=", "a"}, O::error, 0, {}, "bad format \"\" for --format: give text, json, github or sarif"},
  };
  for (const Case& c : cases) {
    const ParsedLint p = parse_lint_arguments(c.args);
    // Only the first argument labels a failure, so rows that start alike are hard to tell apart in
    // the output.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.outcome, c.outcome) << what;
    EXPECT_EQ(p.error, c.error) << what;
    if (c.outcome == O::run) {
      EXPECT_EQ(p.request.distance, c.distance) << what;
      EXPECT_EQ(p.request.lists, c.lists) << what;
    }
  }
}

// Each name is tried through the parser, so the spelling the user types and the enumerator it
// selects are checked together.
TEST(LintArguments, EachFormatByItsName) {
  const std::pair<const char*, LintFormat> cases[] = {
      {"text", LintFormat::text}, {"json", LintFormat::json}, {"github", LintFormat::github}, {"sarif", LintFormat::sarif}};
  // With no --format the format is text.
  EXPECT_EQ(parse_lint_arguments({"a.txt"}).request.format, LintFormat::text);
  for (const auto& [name, format] : cases) {
    const ParsedLint p = parse_lint_arguments({std::string("--format=") + name, "a.txt"});
    ASSERT_EQ(p.outcome, ParsedLint::Outcome::run) << name;
    EXPECT_EQ(p.request.format, format) << name;
  }
}

// Each --no-KIND option is spelt with the kind's name in the table, as the
// machine-read formats give it, and switches off that kind alone.
TEST(LintArguments, EachKindOffOptionNamesItsKind) {
  std::size_t switchable = 0;
  for (const FindingKindInfo& k : kFindingKindTable) {
    const ParsedLint p = parse_lint_arguments({std::string("--no-") + k.name, "a.txt"});
    // A kind without an option makes the parser refuse the argument, and it is passed over here.
    // The count at the end makes sure that nothing slips through this way.
    if (p.outcome != ParsedLint::Outcome::run) continue;
    ++switchable;
    std::array<bool, kFindingKinds> off{};
    off[static_cast<std::size_t>(k.kind)] = true;
    // Comparing whole arrays also shows that no other kind was switched off.
    EXPECT_EQ(p.request.off, off) << k.name;
  }
  std::size_t options = 0;
  // starts_with gives a bool, which adds 0 or 1.
  for (const OptionSpec& o : lint_command().options) options += o.name.starts_with("--no-");
  // An option whose spelling matches no kind is counted among the options but not among the
  // switchable kinds, so a misspelt name on either side makes the two differ.
  EXPECT_EQ(switchable, options);
}

// The escapes of GitHub's workflow commands, and of a path as a SARIF URI.
TEST(LintFormats, TheEscapesExactly) {
  // One text and what each of the three escapes makes of it.
  struct Case {
    std::string text, message, property, uri;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt", "plain.txt", "plain.txt"},
      {"50% off", "50%25 off", "50%25 off", "50%25%20off"},
      {"a\rb\nc", "a%0Db%0Ac", "a%0Db%0Ac", "a%0Db%0Ac"},
      {"x, y: z", "x, y: z", "x%2C y%3A z", "x%2C%20y%3A%20z"},
      {"%2C already", "%252C already", "%252C already", "%252C%20already"},
      {"dir/sub-list_1.~txt", "dir/sub-list_1.~txt", "dir/sub-list_1.~txt", "dir/sub-list_1.~txt"},
      {"/abs/caf\xc3\xa9 #1.txt", "/abs/caf\xc3\xa9 #1.txt", "/abs/caf\xc3\xa9 #1.txt",
       "file:///abs/caf%C3%A9%20%231.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(github_message_text(c.text), c.message) << c.text;
    EXPECT_EQ(github_property_text(c.text), c.property) << c.text;
    EXPECT_EQ(sarif_uri(c.text), c.uri) << c.text;
  }
}

// All the options are given at once, to show that none of them disturbs another.
TEST(LintArguments, BaselineAllowCapAndKindsOff) {
  const ParsedLint p = parse_lint_arguments({"--baseline=old.txt", "--allow=ok.tsv", "--max-findings=1000", "--no-plural",
                                             "--no-same-colour", "--no-byte-order-mark", "new.txt"});
  ASSERT_EQ(p.outcome, ParsedLint::Outcome::run) << p.error;
  EXPECT_EQ(p.request.baseline, "old.txt");
  EXPECT_EQ(p.request.allow, "ok.tsv");
  EXPECT_EQ(p.request.max_findings, 1000u);
  std::array<bool, kFindingKinds> off{};
  for (const FindingKind k : {FindingKind::plural, FindingKind::same_colour, FindingKind::byte_order_mark})
    off[static_cast<std::size_t>(k)] = true;
  // Three kinds switched off in one command line add up, and the rest stay on.
  EXPECT_EQ(p.request.off, off);
  EXPECT_EQ(p.request.lists, std::vector<std::string>{"new.txt"});
}

// Runs the built binary inside the scratch folder, so arguments and messages can use bare file
// names such as "c.txt". The arguments are taken by value because the program's path is put in
// front of them.
RunResult lint(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TINTAB_LINT_BIN);
  return run(args, {.cwd = dir.path()});
}

TEST(LintRun, StatusOutputAndSummary) {
  // The binary starts its own messages with the path it was called by, and each exact comparison
  // of stderr below needs this prefix.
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
    // The same list is named twice with a clean one between. Its output must be identical both
    // times, so no keys carry over from one list to the next.
    const RunResult r = lint(dir, {"c.txt", "clean.txt", "c.txt"});
    EXPECT_EQ(r.status, 1);
    const std::string one = "c.txt:1: syntax error\n"
                            "c.txt:3: \"MOSS\" has the key of \"Moss\" on line 2: this line wins, 40 50 60 replaces 10 20 30\n";
    EXPECT_EQ(r.out, one + one);
    EXPECT_EQ(r.err, me + "4 findings in 3 lists: 2 syntax errors, 2 replaced keys\n");
  }
  {
    // A list that cannot be read is trouble, and the others are still
    // checked; the summary counts only the lists checked.
    const RunResult r = lint(dir, {"missing.txt", "c.txt"});
    // Trouble outranks findings: the status is 2 although c.txt on its own would give 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, me + "unable to open colour list \"missing.txt\" (error 2, No such file or directory)\n" + me +
                         "2 findings in 1 list: 1 syntax error, 1 replaced key; 1 list could not be opened\n");
    EXPECT_NE(r.out.find("c.txt:1: syntax error\n"), std::string::npos);
  }
  {
    const RunResult r = lint(dir, {"missing.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, me + "unable to open colour list \"missing.txt\" (error 2, No such file or directory)\n" + me +
                         "no list checked; 1 list could not be opened\n");
  }
  {
    // A folder opens but cannot be read.
    const RunResult r = lint(dir, {"."});
    EXPECT_EQ(r.status, 2);
    // Only the start of the message is matched, up to the error number 21, which is EISDIR on
    // Linux, so the system's wording after it is left open.
    EXPECT_NE(r.err.find("error reading colour list \".\" (error 21, "), std::string::npos) << r.err;
  }
  const std::string usage =
      "Usage : tintab-lint  [--format=text|json|github|sarif] [--distance=<d>] [--baseline=<old>] [--allow=<file>] [--max-findings=<n>] [--no-<kind>]... "
      "<list>... \n";
  {
    const RunResult r = lint(dir, {});
    // Usage printed because no list was given goes to stderr with status 2. The same text asked
    // for with --help goes to stdout with status 0.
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

// A list, and the same list with three new problems: against the old
// list as a baseline only those three are reported, though the moves and
// the old problems shift every line; against its database, the old pairs
// are known but not its lines' findings, which a database cannot hold.
TEST(LintRun, BaselineReportsOnlyWhatAChangeAdds) {
  const std::string me = std::string(TINTAB_LINT_BIN) + ":  ";
  ScratchDir dir;
  // Holds old problems of several kinds: a repeated key (Moss, MOSS), a plural that is also a near
  // duplicate (Kiln Ember, Kiln Embers), a syntax error, a shared colour and a trailing blank.
  const std::string old_list = "! colours\n10 20 30 Moss\n200 100 50 Kiln Ember\n201 100 50 Kiln Embers\n"
                               "40 50 60 MOSS\n1 2\n7 7 7 Fog\n7 7 7 Mist\n90 30 200 Violet Dusk \n";
  const std::string new_list = "! colours, with a new heading\n! and another\n7 7 7 Fog\n10 20 30 Moss\n"
                               "200 100 50 Kiln Ember\n201 100 50 Kiln Embers\n40 50 60 MOSS\n1 2\n7 7 7 Mist\n"
                               "90 30 200 Violet Dusk \n3 4\n130 160 20 Lichen\n131 160 20 Lichen Two\n"
                               "250 250 200 Pale-Straw\n10 250 250 Pale Straw\n";
  write_file(dir / "old.txt", old_list);
  write_file(dir / "new.txt", new_list);
  // The line numbers are those of the new list. Its last five lines carry the additions, so these
  // findings come last and in one stretch, which the search in the complete output relies on.
  const std::string added =
      "new.txt:11: syntax error\n"
      "new.txt:13: \"Lichen Two\" is a near duplicate of \"Lichen\" on line 12: they differ by 0.22 (CIEDE2000)\n"
      "new.txt:15: \"Pale Straw\" reads as \"Pale-Straw\" on line 14 once case, accents, spacing and punctuation are "
      "set aside\n";
  {
    const RunResult all = lint(dir, {"new.txt"});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find(added), std::string::npos) << all.out;
    // Without a baseline there must be more than the additions. If the old problems were not found
    // at all, the comparison below would show nothing.
    EXPECT_GT(all.out.size(), added.size());
  }
  {
    const RunResult r = lint(dir, {"--baseline=old.txt", "new.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, added);
    EXPECT_EQ(r.err, me + "3 findings in 1 list: 1 syntax error, 1 look-alike name, 1 near duplicate\n");
  }
  {
    // Against itself, nothing.
    const RunResult r = lint(dir, {"--baseline=new.txt", "new.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  {
    // Builds the database that the next run takes as its baseline. It is named as "old", without
    // the suffix of the list.
    const RunResult built = run({tintab_path(), "out", "old.txt"}, {.cwd = dir.path()});
    ASSERT_EQ(built.status, 0) << built.err;
    const RunResult r = lint(dir, {"--baseline=old", "new.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "new.txt:7: \"MOSS\" has the key of \"Moss\" on line 4: this line wins, 40 50 60 replaces 10 20 30\n"
                     "new.txt:8: syntax error\n" +
                         added);
  }
  {
    const RunResult r = lint(dir, {"--baseline=nothing.txt", "new.txt"});
    EXPECT_EQ(r.status, 2);
    // new.txt has findings, so the empty output shows that a baseline that cannot be opened stops
    // the run before anything is reported.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, me + "unable to open baseline \"nothing.txt\" (error 2, No such file or directory)\n");
  }
}

TEST(LintRun, AllowedPairsAndTheCapOnFindings) {
  const std::string me = std::string(TINTAB_LINT_BIN) + ":  ";
  ScratchDir dir;
  write_file(dir / "c.txt", "130 160 20 Lichen\n131 160 20 Lichen Two\n250 250 200 Pale-Straw\n10 250 250 Pale Straw\n"
                            "1 2\n9 9 9 Fog\n9 9 9 Mist\n");
  // The Lichen pair is written in the other order, in other case and with a carriage return at the
  // end of the line, and must still match. Comment lines and blank lines are skipped.
  write_file(dir / "allow.tsv", "! accepted as they are\n\nlichen two\tLICHEN\r\nFog\tMist\n");
  {
    const RunResult r = lint(dir, {"--allow=allow.tsv", "c.txt"});
    EXPECT_EQ(r.status, 1);
    // The Pale Straw pair is not in the file and is still reported. So is the syntax error, which
    // concerns a single line and belongs to no pair.
    EXPECT_EQ(r.out, "c.txt:4: \"Pale Straw\" reads as \"Pale-Straw\" on line 3 once case, accents, spacing and "
                     "punctuation are set aside\nc.txt:5: syntax error\n");
  }
  {
    // The first line is a good pair, yet the second, which has no tab, makes the whole file an
    // error. The list is then not checked at all.
    write_file(dir / "bad.tsv", "Fog\tMist\nLichen Two\n");
    const RunResult r = lint(dir, {"--allow=bad.tsv", "c.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, me + "\"bad.tsv\" line 2: an allowed pair is two names with a tab between them\n");
  }
  {
    const RunResult r = lint(dir, {"--allow=none.tsv", "c.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, me + "unable to open allowed pairs \"none.tsv\" (error 2, No such file or directory)\n");
  }
  {
    // Stopped after two: the summary counts what was printed and says what was not checked.
    const RunResult r = lint(dir, {"--max-findings=2", "c.txt", "c.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 8), "c.txt:2:");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(r.err, me + "2 findings in 1 list: 1 look-alike name, 1 near duplicate; stopped at --max-findings=2: the "
                          "rest of \"c.txt\" from line 4 on and 1 list after it not checked\n");
  }
}

// Peak resident memory of a run of `argv` with its output to /dev/null, in KiB.
long peak_memory_kib(const std::vector<std::string>& argv, const std::string& cwd, int* status) {
  // A child of its own is needed because wait4 reports the usage of the one process it waits for,
  // whereas getrusage for children gives the largest of all those waited for so far.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The folder is changed in the child, which leaves the test's own alone. The child leaves
    // through _exit so that it neither runs the parent's exit handlers nor flushes buffers copied
    // from it.
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    // /dev/null takes the output, so millions of findings need neither a reader nor any memory in
    // the test.
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    std::vector<char*> args;
    // execv takes pointers to non-const char but does not write to the strings, so casting the
    // const away does no harm. The pointers stay valid because `argv` outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only if execv failed. 127 is the shell's status for a command that was not found,
    // and it fails the caller's check of the status.
    _exit(127);
  }
  int raw = 0;
  struct rusage usage {};
  ::wait4(pid, &raw, 0, &usage);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  // Linux gives ru_maxrss in KiB, the unit the function promises. The status is 128 if the program
  // did not exit by itself, for example when a signal ended it.
  return usage.ru_maxrss;
}

// 200,000 colours a step apart in a small corner of the cube give millions
// of near duplicates; lint's memory stays within twice a tintab build's of
// the same list, as it would not if it held its findings.
TEST(LintRun, MemoryIsBoundedByTheListNotTheFindings) {
#if defined(__SANITIZE_ADDRESS__) || defined(TINTAB_ASAN_BUILD)
  // GTEST_SKIP returns from the test, so nothing below it runs in such a build.
  GTEST_SKIP() << "the address sanitizer keeps freed memory aside: no measure of the lint's own";
#endif
  ScratchDir dir;
  std::string list;
  // Red and green each take 50 values and blue takes 80, and 50 * 50 * 80 = 200,000, so no colour
  // occurs twice and the crowd consists of near duplicates. For i = 2600 the colour is 100 102
  // 101.
  for (int i = 0; i < 200000; ++i)
    list += std::to_string(100 + i % 50) + " " + std::to_string(100 + i / 50 % 50) + " " + std::to_string(100 + i / 2500) +
            " Shade " + std::to_string(i) + "\n";
  write_file(dir / "crowd.txt", list);
  int status = 0;
  // The build of the same list is the measure, not a fixed number of KiB, so the bound grows with
  // the list and with whatever the libraries need on the machine.
  const long build = peak_memory_kib({tintab_path(), "out", "crowd.txt"}, dir.path(), &status);
  ASSERT_EQ(status, 0);
  const long lint_kib = peak_memory_kib({TINTAB_LINT_BIN, "--distance=0.6", "crowd.txt"}, dir.path(), &status);
  // Status 1 shows that the run was completed and had findings, so the memory was not measured on
  // a run that broke off early.
  EXPECT_EQ(status, 1);
  EXPECT_LT(lint_kib, 2 * build) << "lint " << lint_kib << " KiB, build " << build << " KiB, list "
                                 << list.size() / 1024 << " KiB";
  // This run's output is captured by the test, so it is capped at one finding instead of the
  // millions the full run gives.
  const RunResult counted = lint(dir, {"--distance=0.6", "--max-findings=1", "crowd.txt"});
  EXPECT_EQ(counted.status, 1);
}

// What the lint says is what tintab does: its reported lines, and the
// records it stores, for a list with every kind of line.
TEST(LintRun, AgreesWithWhatTintabReportsAndStores) {
  ScratchDir dir;
  const std::string list = "! c\n1 2\n300 1 1 Big\n10 20 30 Moss\n40 50 60 MOSS\n5 5 5 fog \n" + std::string(600, 'z') +
                           "\n7 7 7 dusk\r\n";
  write_file(dir / "c.txt", list);
  const RunResult built = run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  // Lines that tintab rejects do not make the build fail: it reports them and still exits with 0.
  ASSERT_EQ(built.status, 0) << built.err;
  std::string reported;
  for (const Finding& f : lint_pieces(fgets_pieces(list), 0)) {
    // tintab words a syntax error with its line number, so its sentence is put together here. A
    // value out of range has the same words in both programs. The other kinds are the lint's own
    // and must not appear in what the build reports.
    if (f.kind == FindingKind::syntax_error) reported += "syntax error on line " + std::to_string(f.line) + "\n";
    if (f.kind == FindingKind::out_of_range) reported += f.message + "\n";
  }
  EXPECT_EQ(built.err, reported);
  std::map<std::string, std::string> stored;
  ListRecordSet set;
  std::int64_t n = 0;
  // The number goes up for each piece, rejected ones included, so it matches the line numbers of
  // the findings.
  for (const std::string& p : fgets_pieces(list)) set.add(++n, scan_colour_line(p));
  for (const ListRecord& r : set.records())
    stored[r.key] = value_bytes(r.intensities.red, r.intensities.green, r.intensities.blue);
  // Whole maps are compared, so a record that only one side holds fails as surely as a differing
  // colour. The key of Moss must hold 40 50 60, the colour of its later line.
  EXPECT_EQ(read_records(dir / "c"), stored);
}

}  // namespace
}  // namespace tintab::test
