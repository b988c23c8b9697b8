// dump_request_test.cc - tintab-dump's command line to a request, from a
// table of argument lists: each mode, the options it takes, and each usage
// error with its message.
#include "dump_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "colour_text.h"

namespace tintab {
namespace {

using Outcome = ParsedArguments::Outcome;

// One row of the table below. Rows fill it by position, so a row that stops early leaves the later
// members at the defaults given here. A `{}` written in a row is different: it value-initialises
// that member, making format empty and count 0 instead of "list" and kDefaultNearCount. The error
// rows do that only to reach the last member, and the loop never compares those placeholders.
struct Expected {
  std::vector<std::string> args;
  Outcome outcome;
  DumpMode mode = DumpMode::every_record;
  std::string format = "list";
  PaintWhen paint = PaintWhen::automatic;
  std::string base;
  std::vector<std::string> names;
  ColourValue near_target{};
  int count = kDefaultNearCount;
  // Compared for every row, so the run, help, version and usage rows, which leave it out, also
  // require that the parser reports no error text.
  std::string error;
};

// Each argument list goes through parse_dump_arguments() without a program name in front. Rows
// that expect a run are compared field by field; the others only by outcome and message.
TEST(DumpRequest, ArgumentsGiveTheRequestOrTheError) {
  const Outcome run = Outcome::run;
  // The rows also fix the edges. --count accepts 1000 but refuses 0 and 1001; of two --colour
  // options the last one counts; names after the base turn every_record into names. In the first
  // --near row the hex digits are read in either case: 0A, 0b and 0C give 10, 11 and 12. In the
  // last row the tab inside the bad colour must come back in the message as a backslash and a t.
  const Expected cases[] = {
      {{"c"}, run, DumpMode::every_record, "list", PaintWhen::automatic, "c"},
      {{"--colour=always", "c"}, run, DumpMode::every_record, "list", PaintWhen::always, "c"},
      {{"c", "--color=never"}, run, DumpMode::every_record, "list", PaintWhen::never, "c"},
      {{"--colour=never", "--colour=auto", "c"}, run, DumpMode::every_record, "list", PaintWhen::automatic, "c"},
      {{"--format=json", "c", "Moss", "x"}, run, DumpMode::names, "json", PaintWhen::automatic, "c", {"Moss", "x"}},
      // The format's table says which take --colour; the others accept and ignore it.
      {{"--format=gpl", "--colour=always", "c"}, run, DumpMode::every_record, "gpl", PaintWhen::always, "c"},
      {{"--near=#0A0b0C", "c"}, run, DumpMode::near, "list", PaintWhen::automatic, "c", {}, {10, 11, 12}},
      {{"--near=1,2,3", "--count=1000", "--format=html", "c"},
       run, DumpMode::near, "html", PaintWhen::automatic, "c", {}, {1, 2, 3}, 1000},
      {{"--salvage", "c"}, run, DumpMode::salvage, "list", PaintWhen::automatic, "c"},
      {{"--salvage", "--format=list", "c"}, run, DumpMode::salvage, "list", PaintWhen::automatic, "c"},
      // After "--", and for a lone "-", every argument is an operand.
      {{"--", "--near=1,2,3", "-x"}, run, DumpMode::names, "list", PaintWhen::automatic, "--near=1,2,3", {"-x"}},
      {{"-", "a"}, run, DumpMode::names, "list", PaintWhen::automatic, "-", {"a"}},
      {{"--help", "c"}, Outcome::help},
      {{"--version"}, Outcome::version},
      {{"c", "--version", "--help"}, Outcome::version},
      {{}, Outcome::usage},
      {{"--colour=always"}, Outcome::usage},
      {{"--bogus", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "unknown option \"--bogus\""},
      {{"--colour=sometimes", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "unknown option \"--colour=sometimes\""},
      // An option is one argument: a flag alone, or a name, "=" and its value.
      {{"--salvage=yes", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "unknown option \"--salvage=yes\""},
      {{"--near", "1,2,3", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "\"--near\" takes its value after \"=\", in one word: write --near=1,2,3"},
      {{"--colour", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "\"--colour\" takes its value after \"=\", in one word: write --colour=c"},
      {{"--format=xml", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "bad format \"xml\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase"},
      {{"--format=", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "bad format \"\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase"},
      {{"--count=0", "--near=1,2,3", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "bad count \"0\" for --count: give a whole number from 1 to 1000"},
      {{"--count=1001", "--near=1,2,3", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "bad count \"1001\" for --count: give a whole number from 1 to 1000"},
      {{"--count=3", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "--count goes with --near"},
      {{"--near=1,2,3", "c", "x"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "--near takes no names"},
      {{"--salvage", "--format=json", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "--salvage goes with no other option"},
      {{"--salvage", "--near=1,2,3", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "--salvage goes with no other option"},
      {{"--salvage", "c", "x"}, Outcome::error, {}, {}, {}, {}, {}, {}, {}, "--salvage takes no names"},
      {{"--near=a\tb", "c"}, Outcome::error, {}, {}, {}, {}, {}, {}, {},
       "bad colour \"a\\tb\" for --near: give #rrggbb, rrggbb, #rgb, R,G,B or R G B (each from 0 to 255), or a CSS colour: #rgba, #rrggbbaa, rgb(), hsl(), hwb(), lab(), lch(), oklab() or oklch()"},
  };
  for (const Expected& e : cases) {
    std::string shown;
    // Brackets keep the argument boundaries visible in a failure: "[--near] [1,2,3] [c]" is three
    // arguments, while "[--near=1,2,3] [c]" is two.
    for (const std::string& a : e.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const ParsedArguments parsed = parse_dump_arguments(e.args);
    // Fatal, because the checks below rely on it: format is a pointer and is followed only once
    // the outcome is known to be run. A mismatch therefore also ends the test before the remaining
    // rows.
    ASSERT_EQ(parsed.outcome, e.outcome);
    EXPECT_EQ(parsed.error, e.error);
    if (e.outcome != Outcome::run) continue;
    const DumpRequest& r = parsed.request;
    EXPECT_EQ(r.mode, e.mode);
    EXPECT_EQ(r.format->name, e.format);
    EXPECT_EQ(r.paint, e.paint);
    EXPECT_EQ(r.base, e.base);
    EXPECT_EQ(r.names, e.names);
    // The target and count matter only to a near request. Rows of other modes leave both at their
    // defaults, and nothing is required of them there.
    if (r.mode == DumpMode::near) {
      EXPECT_EQ(r.near_target.red, e.near_target.red);
      EXPECT_EQ(r.near_target.green, e.near_target.green);
      EXPECT_EQ(r.near_target.blue, e.near_target.blue);
      EXPECT_EQ(r.count, e.count);
    }
  }
}

// The whole text is compared, spaces and line ends included, so a format added to the table, or
// put in another order, has to be written into all three lines that list formats.
TEST(DumpRequest, TheUsageNamesEveryFormatOfTheTable) {
  EXPECT_EQ(dump_usage(),
            "Usage : tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] <base> [<name>...] \n"
            "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=<colour> "
            "[--count=<n>] <base> \n"
            "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=- "
            "[--count=<n> | --unique] <base> < colours \n"
            "        tintab-dump  --salvage <base> \n");
}

// --near=- takes its colours from stdin; --unique is --count=1, given or not.
TEST(DumpRequest, BatchAndUnique) {
  // No mode member is needed: every row has a --near option, so the loop expects DumpMode::near
  // throughout. What varies is whether the colours come in a batch.
  struct Case {
    std::vector<std::string> args;
    bool batch;
    bool unique;
    int count;
  };
  const Case cases[] = {
      {{"--near=-", "c"}, true, false, kDefaultNearCount},
      {{"--near=-", "--count=7", "c"}, true, false, 7},
      {{"--near=-", "--unique", "c"}, true, true, 1},
      {{"--unique", "--count=1", "--near=#abc", "c"}, false, true, 1},
      {{"--near=-", "--near=1,2,3", "c"}, false, false, kDefaultNearCount},  // the last --near wins
      {{"--near=1,2,3", "--near=-", "c"}, true, false, kDefaultNearCount},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parse_dump_arguments(c.args);
    // Fatal, since the request is worth reading only after a successful parse; the parser's own
    // message is printed to say why it refused.
    ASSERT_EQ(parsed.outcome, ParsedArguments::Outcome::run) << parsed.error;
    EXPECT_EQ(parsed.request.mode, DumpMode::near);
    EXPECT_EQ(parsed.request.near_batch, c.batch) << c.args[0];
    EXPECT_EQ(parsed.request.unique, c.unique) << c.args[0];
    EXPECT_EQ(parsed.request.count, c.count) << c.args[0];
  }
}

// The table the page's tests read too: the colours people write, and what
// each one means.
TEST(ColourText, ReadsColoursAsPeopleWriteThem) {
  const char* path = TINTAB_COLOUR_FORMS;
  std::ifstream table(path);
  // Without this stop an unreadable table would give a loop of no rows.
  ASSERT_TRUE(table) << "the table of colour forms is missing: cannot read " << path;
  std::string line;
  int cases = 0, accepted = 0;
  while (std::getline(table, line)) {
    // The space is part of the test: a row whose input is a colour such as #abc also starts with
    // "#" and must not be skipped as a comment.
    if (line.starts_with("# ")) continue;
    // The last tab is the separator, because the input may hold tabs of its own. A row of 1, 2, 3
    // and #010203 with tabs between them splits into the input "1\t2\t3" and the expected
    // "#010203".
    const std::size_t tab = line.rfind('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string input = line.substr(0, tab), expected = line.substr(tab + 1);
    SCOPED_TRACE("[" + input + "]");
    ++cases;
    ColourValue c{};
    const bool ok = parse_colour(input, &c);
    if (expected == "refused") {
      EXPECT_FALSE(ok);
      continue;
    }
    ++accepted;
    // Fatal so that c is not formatted after a refusal.
    ASSERT_TRUE(ok);
    char hex[16];
    // Writes two lower-case digits for each channel, so 10, 11, 12 becomes "#0a0b0c"; the table's
    // expected colours have to be in that same form.
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.red, c.green, c.blue);
    EXPECT_EQ(hex, expected);
  }
  EXPECT_GT(accepted, 0);
  // More cases than accepted ones means that at least one row was a refusal, so together with the
  // line above both kinds are known to have been tried.
  EXPECT_GT(cases, accepted);
}

// The CSS Color 4 forms that --near reads, from the table that
// tests/css_colour_reference.py works out from their definitions; every
// refusal comes with why.
TEST(ColourText, ReadsCssColourForms) {
  std::ifstream table(TINTAB_CSS_COLOUR_FORMS);
  ASSERT_TRUE(table) << "cannot read " << TINTAB_CSS_COLOUR_FORMS;
  // The words the table uses for a refusal, each with the outcome it stands for. A new kind of
  // refusal in the table needs an entry here.
  const std::pair<const char*, ColourOutcome> outcomes[] = {{"not a colour", ColourOutcome::not_a_colour},
                                                            {"out of range", ColourOutcome::out_of_range},
                                                            {"translucent", ColourOutcome::translucent},
                                                            {"out of gamut", ColourOutcome::out_of_gamut}};
  std::string line;
  while (std::getline(table, line)) {
    if (line.starts_with("# ")) continue;
    const std::size_t tab = line.rfind('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string input = line.substr(0, tab), expected = line.substr(tab + 1);
    SCOPED_TRACE("[" + input + "]");
    const ColourReading reading = read_colour(input);
    // A result starting with "#" is the colour expected; anything else must be one of the refusal
    // words above.
    if (expected.starts_with('#')) {
      ASSERT_EQ(reading.outcome, ColourOutcome::colour) << reading.why;
      EXPECT_EQ(hex_colour(reading.colour), expected);
      // The reason is empty exactly when a colour was read: this line holds one half of that rule,
      // and the check after a refusal holds the other.
      EXPECT_EQ(reading.why, "");
      continue;
    }
    const auto outcome = std::find_if(std::begin(outcomes), std::end(outcomes),
                                      [&](const auto& o) { return expected == o.first; });
    // Stops at a word that is not in the list, which would otherwise make the next line
    // dereference the end iterator.
    ASSERT_NE(outcome, std::end(outcomes)) << "no such outcome: " << expected;
    EXPECT_EQ(reading.outcome, outcome->second) << reading.why;
    EXPECT_NE(reading.why, "");
  }
}

// Every colour parse_colour() reads, read_colour() reads the same.
TEST(ColourText, ReadsEveryFormParseColourReads) {
  std::ifstream table(TINTAB_COLOUR_FORMS);
  std::string line;
  while (std::getline(table, line)) {
    if (line.starts_with("# ")) continue;
    const std::string input = line.substr(0, line.rfind('\t'));
    ColourValue c{};
    // The agreement is tested one way only. An input that parse_colour() refuses is skipped, since
    // read_colour() may accept forms that it does not. The table's expected column is not used
    // here: parse_colour()'s own result is the reference.
    if (!parse_colour(input, &c)) continue;
    const ColourReading reading = read_colour(input);
    ASSERT_EQ(reading.outcome, ColourOutcome::colour) << input;
    EXPECT_TRUE(same_intensities(reading.colour, c)) << input;
  }
}

}  // namespace
}  // namespace tintab
