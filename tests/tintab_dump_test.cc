// tintab_dump_test.cc - tintab-dump end to end: the plain and swatch forms,
// named lookups, the round trip through tintab, records it must refuse to
// show, and the status and stderr of each error.
#include "list_line.h"
#include "terminal_swatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "test_support.h"

namespace tintab::test {
namespace {

using Records = std::map<std::string, std::string>;
// Compared byte for byte, trailing blanks included: a usage error writes it to stderr after its
// message, and --help writes it to stdout before the options. A change to the tool's usage text
// has to be made here too.
const char kUsage[] =
    "Usage : tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] <base> [<name>...] \n"
    "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=<colour> [--count=<n>] <base> \n"
    "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=- [--count=<n> | --unique] "
    "<base> < colours \n"
    "        tintab-dump  --salvage <base> \n";

// The environment of a run, with the terminal settings the swatch rules
// read spelled out, so that the caller's own settings play no part.
std::vector<std::string> terminal_env(const std::string& no_color, const std::string& term, const std::string& colorterm) {
  // An empty argument still sets its variable, to the empty value, and run() puts these settings
  // ahead of the inherited ones. The order matters: the swatch test reads entries 0, 1 and 2 for
  // its failure text.
  return {"NO_COLOR=" + no_color, "TERM=" + term, "COLORTERM=" + colorterm};
}

// What a pseudo-terminal makes of "\n" on the way out.
std::string as_on_tty(const std::string& text) {
  // A new pseudo-terminal has output processing on, so the tool's "zed\n" is read back as
  // "zed\r\n". Expected text goes through here before it is compared with a run that had
  // stdout_tty set.
  std::string out;
  for (const char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

// Takes `args` by value because the program's path has to go in front of them. That path is also
// argv[0], which is why the expected messages start with tintab_dump_path(). Any cwd set in
// `options` is overwritten, so base names such as "c" are looked for in the scratch folder.
RunResult dump(const ScratchDir& dir, std::vector<std::string> args, RunOptions options = {}) {
  options.cwd = dir.path();
  args.insert(args.begin(), tintab_dump_path());
  return run(args, options);
}

// The database takes the list's name without its ".txt": building "c.txt" gives the base "c" in
// the same folder.
RunResult build(const ScratchDir& dir, const std::string& list) {
  return run({tintab_path(), "out", list}, {.cwd = dir.path()});
}

// GoogleTest makes a new fixture object for each test, so a test may add records to "c" or drop
// files beside it without touching what the others see.
class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names are in mixed case and out of order on purpose: the keys come back in lower case
    // and a dump sorts them, so the expected outputs differ from this text in both respects.
    write_file(dir_ / "c.txt", "40 92 51 Moss\n231 244 250 Harbour Fog\n183 65 14 rust\n1 2 3 Zed\n");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to dump a
    // database that was not built.
    ASSERT_EQ(build(dir_, "c.txt").status, 0);
  }
  ScratchDir dir_;
};

TEST_F(DumpTest, PrintsEveryRecordSortedAsPlainTextWhenNotATerminal) {
  // run() sends stdout to a temporary file here, so the default and "auto" both have to decide
  // against colour. The last case also shows that an option may follow the base name.
  for (const auto& args : std::vector<std::vector<std::string>>{{"c"}, {"--colour=never", "c"}, {"c", "--colour=auto"}}) {
    const RunResult r = dump(dir_, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Sorted by key, neither in list order nor by colour: Moss was first in the list and comes
    // second.
    EXPECT_EQ(r.out, "231 244 250 harbour fog\n40 92 51 moss\n183 65 14 rust\n1 2 3 zed\n");
  }
}

// --format=list is the default; --colour paints the list alone, so the
// other formats hold no escape codes whatever it says.
TEST_F(DumpTest, OnlyTheListFormatIsPainted) {
  // These settings would give 24-bit swatches in the list format, so a format without escapes is
  // plain by its own rule and not for want of a capable terminal.
  const std::vector<std::string> env = terminal_env("", "xterm", "truecolor");
  EXPECT_EQ(dump(dir_, {"--format=list", "--colour=always", "c"}, {.env = env}).out,
            dump(dir_, {"--colour=always", "c"}, {.env = env}).out);
  for (const std::string format : {"json", "gpl", "html", "csv"}) {
    const RunResult r = dump(dir_, {"--format=" + format, "--colour=always", "c"}, {.env = env});
    EXPECT_EQ(r.status, 0) << format;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << format;
    // Without this check, a run that printed no records would pass the search for escape bytes
    // above.
    EXPECT_NE(r.out.find("harbour fog"), std::string::npos) << format;
  }
}

// Each line is "<swatch>R G B key": painted in 24-bit colour, with the
// nearest of the 256 standard colours, or not at all.
TEST_F(DumpTest, SwatchesFollowTheTerminalConventions) {
  const std::string plain = "231 244 250 harbour fog\n40 92 51 moss\n183 65 14 rust\n1 2 3 zed\n";
  const std::string truecolour =
      "\x1b[48;2;231;244;250m  \x1b[0m 231 244 250 harbour fog\n"
      "\x1b[48;2;40;92;51m  \x1b[0m 40 92 51 moss\n"
      "\x1b[48;2;183;65;14m  \x1b[0m 183 65 14 rust\n"
      "\x1b[48;2;1;2;3m  \x1b[0m 1 2 3 zed\n";
  const std::string palette =
      "\x1b[48;5;255m  \x1b[0m 231 244 250 harbour fog\n"
      "\x1b[48;5;65m  \x1b[0m 40 92 51 moss\n"
      "\x1b[48;5;124m  \x1b[0m 183 65 14 rust\n"
      "\x1b[48;5;16m  \x1b[0m 1 2 3 zed\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool tty;
    // A reference to one of the three strings above, so they have to be declared before the table
    // and outlive it.
    const std::string& expected;
  };
  // On a terminal, COLORTERM set to "truecolor" or "24bit" selects 24-bit colour and another
  // value, such as "yes", the palette. A non-empty NO_COLOR or TERM=dumb turns "auto" off.
  // "always" overrides both of those and the lack of a terminal, but COLORTERM still chooses the
  // depth: with NO_COLOR=1 and TERM=dumb it paints in 24-bit, and with COLORTERM empty in palette
  // colours.
  const Case cases[] = {
      {{"c"}, terminal_env("", "xterm", ""), true, palette},
      {{"c"}, terminal_env("", "xterm", "truecolor"), true, truecolour},
      {{"c"}, terminal_env("", "xterm-256color", "24bit"), true, truecolour},
      {{"c"}, terminal_env("", "xterm", "yes"), true, palette},
      {{"c"}, terminal_env("1", "xterm", "truecolor"), true, plain},
      {{"c"}, terminal_env("", "dumb", "truecolor"), true, plain},
      {{"c"}, terminal_env("", "xterm", "truecolor"), false, plain},
      {{"--colour=auto", "c"}, terminal_env("", "xterm", ""), true, palette},
      {{"--colour=always", "c"}, terminal_env("1", "dumb", "truecolor"), false, truecolour},
      {{"--color=always", "c"}, terminal_env("", "xterm", ""), false, palette},
      {{"--colour=never", "c"}, terminal_env("", "xterm", "truecolor"), true, plain},
  };
  for (const Case& c : cases) {
    const RunResult r = dump(dir_, c.args, {.env = c.env, .stdout_tty = c.tty});
    const std::string why = c.args[0] + " " + c.env[0] + " " + c.env[1] + " " + c.env[2] + (c.tty ? " tty" : "");
    EXPECT_EQ(r.status, 0) << why;
    // Only the runs on a pseudo-terminal gain a CR before each newline; the others are compared as
    // written.
    EXPECT_EQ(r.out, c.tty ? as_on_tty(c.expected) : c.expected) << why;
  }
}

// Calls the palette function directly, so a wrong index shows up here apart from the terminal
// rules.
TEST(DumpSwatches, NearestOfTheStandardPalette) {
  struct Case {
    int r, g, b, index;
  };
  // Indexes 16 to 231 are a 6x6x6 cube with levels 0, 95, 135, 175, 215 and 255, and 232 to 255
  // are greys from 8 in steps of 10. So 95 135 175 is 16 + 36*1 + 6*2 + 3 = 67, and 128 128 128 is
  // 232 + (128 - 8) / 10 = 244. Black and white are in the cube, at 16 and 231. No case expects an
  // index below 16, since terminals let users redefine those colours.
  const Case cases[] = {
      {0, 0, 0, 16},      {255, 255, 255, 231}, {255, 0, 0, 196},     {95, 135, 175, 67},
      {128, 128, 128, 244}, {238, 238, 238, 255}, {8, 8, 8, 232},   {2, 3, 1, 16},
      {250, 10, 5, 196},  {0, 90, 0, 22},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nearest_palette_colour(c.r, c.g, c.b), c.index) << c.r << " " << c.g << " " << c.b;
}

TEST_F(DumpTest, NamesAreLookedUpInOrderAndMissingOnesReported) {
  // Names are folded to lower case before the lookup but not trimmed, so "RUST" is found while
  // "moss " with its blank is a different key and is missing.
  const RunResult r = dump(dir_, {"c", "RUST", "nothing", "Harbour Fog", "moss "});
  EXPECT_EQ(r.status, 1);
  // Found records come in the order asked for, not sorted, and a missing name between them does
  // not stop the ones after it.
  EXPECT_EQ(r.out, "183 65 14 rust\n231 244 250 harbour fog\n");
  EXPECT_EQ(r.err, tintab_dump_path() + ":  no colour \"nothing\" in \"c\"\n" + tintab_dump_path() +
                       ":  no colour \"moss \" in \"c\"\n");
  // "--colour=never" is looked up as a colour here, and the status is 1 because no record has that
  // name; "ZED" is still printed.
  const RunResult ok = dump(dir_, {"c", "ZED", "--", "--colour=never"});
  EXPECT_EQ(ok.out, "1 2 3 zed\n");
  EXPECT_EQ(ok.status, 1) << "after --, an option is a name";
}

// A list saved with CR LF line ends gives keys that end in a CR: a lookup
// and a format that refuses them say why, and how to mend the list.
TEST(DumpCrLf, LookupsAndRefusalsNameTheLineEnds) {
  ScratchDir dir;
  // The builder drops only the LF, so the first two keys are "moss\r" and "zed\r". The third line
  // ends in a bare LF and serves as the control.
  write_file(dir / "win.txt", "40 92 51 Moss\r\n1 2 3 Zed\r\n4 5 6 plain\n");
  ASSERT_EQ(build(dir, "win.txt").status, 0);
  const std::string p = tintab_dump_path() + ":  ";
  // The doubled backslash puts a literal \r in the message, as sed expects it; a real CR byte
  // would not match.
  const std::string mend =
      "the list had CR LF line ends; run sed 's/\\r$//' on the list, then build the database again\n";

  // "Moss" gets the hint because the database holds the same key with a CR added. "nothing" has no
  // such twin, so its message stays the short one.
  const RunResult lookup = dump(dir, {"win", "Moss", "nothing", "plain"});
  EXPECT_EQ(lookup.status, 1);
  EXPECT_EQ(lookup.out, "4 5 6 plain\n");
  EXPECT_EQ(lookup.err, p + "no colour \"Moss\" in \"win\", but \"moss\\r\" is: " + mend + p +
                            "no colour \"nothing\" in \"win\"\n");

  // The refused records do not stop the palette: the header and the one good record are still
  // written, and the status is 1. The advice comes once, after the refusals, with a count of the
  // keys that end in a CR.
  const RunResult gpl = dump(dir, {"--format=gpl", "win"});
  EXPECT_EQ(gpl.status, 1);
  EXPECT_EQ(gpl.out, "GIMP Palette\nName: win\nColumns: 16\n#\n  4   5   6\tplain\n");
  EXPECT_EQ(gpl.err, p + "record \"moss\\r\" cannot be shown: its key holds a control byte, which a palette line cannot hold\n" +
                         p + "record \"zed\\r\" cannot be shown: its key holds a control byte, which a palette line cannot hold\n" +
                         p + "2 of the records above have a key that ends in a carriage return: " + mend);

  // Formats that carry a CR show the records as they are, with nothing to explain.
  for (const char* format : {"--format=list", "--format=json", "--format=html"}) {
    const RunResult r = dump(dir, {format, "win"});
    EXPECT_EQ(r.status, 0) << format;
    EXPECT_EQ(r.err, "") << format;
  }
}

TEST_F(DumpTest, ErrorsGiveUsageOrAMessageAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string p = tintab_dump_path() + ":  ";
  // With no arguments the usage stands alone. A database that cannot be opened gives its message
  // without the usage, and a name ending in ".txt" adds the base name to try instead.
  const Case cases[] = {
      // Usage errors go to stderr, the message before the usage.
      {{}, "", kUsage},
      {{"--colour=sometimes", "c"}, "", p + "unknown option \"--colour=sometimes\"\n" + kUsage},
      {{"missing"}, "", p + "unable to open colour database \"missing\" (error 2, No such file or directory)\n"},
      {{"c.txt"}, "", p + "unable to open colour database \"c.txt\" (error 2, No such file or directory); give its base name, \"c\", without \".txt\"\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = dump(dir_, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  write_file(dir_ / "junk.dir", "");
  // Both files of the pair exist, so the failure comes from the contents of the .pag file and not
  // from a missing file. The message therefore has error number 0 and the database library's own
  // words.
  write_file(dir_ / "junk.pag", std::string(8192, 'j'));
  const RunResult junk = dump(dir_, {"junk"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err, p + "unable to open colour database \"junk\" (error 0, Bad magic number)\n");
  // --help gives the usage and then the options (command_line_test.cc has the rest).
  const RunResult help = dump(dir_, {"--help"});
  // Help that was asked for is a success and goes to stdout, unlike the same usage text after an
  // error.
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(std::string(kUsage) + "\nOptions:\n")) << help.out;
}

TEST_F(DumpTest, WriteErrorsAreReported) {
  // /dev/full refuses every write.
  const RunResult r = run({"/bin/sh", "-c", "exec \"$0\" c >/dev/full", tintab_dump_path()}, {.cwd = dir_.path()});
  // The shell gets the tool's path as $0, so the path needs no quoting inside the script. With
  // exec the tool replaces the shell, so the status and the name in the message are the tool's
  // own.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, tintab_dump_path() + ":  error writing output (error 28, No space left on device)\n");
}

// Records the builder could not have written are reported, left out, and
// make the status 1; the rest are still shown.
TEST_F(DumpTest, ForeignRecordsAreReportedAndLeftOut) {
  // These are added to the four good records from SetUp. Each breaks one rule: the 500-letter key,
  // for example, would make a line of 12 + 500 + 1 = 513 bytes, above the limit of 511. The field
  // bytes 01 00 read as 1, which is no multiple of 257. Keys and values with zero bytes are given
  // an explicit length, since a plain literal would end at the first one.
  write_records(dir_ / "c", {
                                {"short value", "12345"},
                                {"odd fields", std::string("\x01\x00\x00\x00\x00\x00", 6)},
                                {"two\nlines", value_bytes(1, 1, 1)},
                                {" leading blank", value_bytes(1, 1, 1)},
                                {"Upper", value_bytes(1, 1, 1)},
                                {std::string("nul\0byte", 8), value_bytes(1, 1, 1)},
                                {"", value_bytes(1, 1, 1)},
                                {std::string(500, 'l'), value_bytes(255, 255, 255)},
                            });
  const RunResult r = dump(dir_, {"c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "231 244 250 harbour fog\n40 92 51 moss\n183 65 14 rust\n1 2 3 zed\n");
  const std::string p = tintab_dump_path() + ":  record ";
  // Reports come in byte order of the keys: the empty key, then the blank (0x20), "U" (0x55) and
  // the lower-case letters. Control bytes in a key are shown escaped, so each report stays on one
  // line.
  EXPECT_EQ(r.err, p + "\"\" cannot be shown: its key is empty\n" +                           //
                       p + "\" leading blank\" cannot be shown: its key starts with white space\n" +  //
                       p + "\"Upper\" cannot be shown: its key holds upper-case letters\n" +   //
                       p + "\"" + std::string(500, 'l') +
                       "\" cannot be shown: its line would be longer than tintab reads at once\n" +  //
                       p + "\"nul\\x00byte\" cannot be shown: its key holds a zero byte\n" +          //
                       p + "\"odd fields\" cannot be shown: its value fields are not multiples of 257\n" +
                       p + "\"short value\" cannot be shown: its value is not 6 bytes\n" +  //
                       p + "\"two\\nlines\" cannot be shown: its key holds a newline\n");
  // Only the records asked for are judged: the other bad ones in the database go unmentioned. The
  // name in the message is the folded key, not the spelling on the command line.
  const RunResult named = dump(dir_, {"c", "Short Value", "moss"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, "40 92 51 moss\n");
  EXPECT_EQ(named.err, p + "\"short value\" cannot be shown: its value is not 6 bytes\n");
}

// --near: the nearest records by CIEDE2000, each line the difference, a
// tab, and the line a plain dump prints for the record.
TEST_F(DumpTest, NearPrintsTheNearestRecordsFirst) {
  const RunResult exact = dump(dir_, {"--near=#B7410E", "c"});
  EXPECT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(exact.err, "");
  // Fatal on failure, because the loop below uses exact.out as the right answer for the other
  // spellings.
  ASSERT_EQ(exact.out.substr(0, exact.out.find('\n') + 1), "0.00\t183 65 14 rust\n");
  // Every spelling of one colour gives the same answer; all four records by default.
  for (const std::string colour : {"b7410e", "183,65,14", "183,065,14"})
    EXPECT_EQ(dump(dir_, {"--near=" + colour, "c"}).out, exact.out) << colour;
  EXPECT_EQ(std::count(exact.out.begin(), exact.out.end(), '\n'), 4);
  // 0,0,0 is no record's colour, so both differences are above zero and the order has to come from
  // the distance: zed at 0.58 before moss at 31.86.
  const RunResult two = dump(dir_, {"--count=2", "--near=0,0,0", "c"});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, "0.58\t1 2 3 zed\n31.86\t40 92 51 moss\n");

  const RunResult painted =
      dump(dir_, {"--colour=always", "--near=183,65,14", "--count=1", "c"}, {.env = terminal_env("", "xterm", "truecolor")});
  // The swatch goes after the tab, next to the record it belongs to, so the difference stays the
  // first field of the line whether or not the output is painted.
  EXPECT_EQ(painted.out, "0.00\t\x1b[48;2;183;65;14m  \x1b[0m 183 65 14 rust\n");
}

TEST(DumpNear, TiesGoInKeyOrderAndLinesReadBackThroughTintab) {
  ScratchDir dir;
  // Seven records, of which three share the queried colour and stand out of key order in the list.
  // With --count=6 below, only "far" is cut.
  write_file(dir / "t.txt",
             "10 20 30 twin b\n10 20 30 twin a\n10 20 30 Twin C\n200 10 10 far\n11 20 30 near\n"
             "12 20 30 tab\there\n9 20 30 trailing \n");
  ASSERT_EQ(build(dir, "t.txt").status, 0);
  const RunResult r = dump(dir, {"--near=#0a141e", "--count=6", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  // #0a141e is 10 20 30, so the three twins tie at 0.00 and fall back to key order: a, b, c. The
  // trailing blank and the inner tab belong to their keys and have to come through unchanged.
  EXPECT_EQ(r.out,
            "0.00\t10 20 30 twin a\n0.00\t10 20 30 twin b\n0.00\t10 20 30 twin c\n"
            "0.35\t9 20 30 trailing \n0.37\t11 20 30 near\n0.76\t12 20 30 tab\there\n");
  // What follows the tab is a colour list line: it rebuilds those records.
  std::string list;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < r.out.size(); ++lines) {
    const std::size_t end = r.out.find('\n', start);
    // The extra 1 takes the newline along, so the pieces joined in `list` are whole lines.
    const std::string line = r.out.substr(start, end + 1 - start);
    // Cuts at the first tab only. "0.76\t12 20 30 tab\there" becomes "12 20 30 tab\there", with
    // the tab inside the key kept.
    list += line.substr(line.find('\t') + 1);
    start = end + 1;
  }
  EXPECT_EQ(lines, 6u);
  write_file(dir / "back.txt", list);
  const RunResult rebuilt = build(dir, "back.txt");
  EXPECT_EQ(rebuilt.status, 0);
  EXPECT_EQ(rebuilt.err, "");
  Records expected = read_records(dir / "t");
  // "far" was beyond the count and never reached the output; the other six records have to match
  // in key and value.
  expected.erase("far");
  EXPECT_EQ(read_records(dir / "back"), expected);
}

TEST(DumpNear, EmptyDatabasePrintsNothingAndUnshowableRecordsAreReported) {
  ScratchDir dir;
  // A line that starts with "!" adds no record, so this builds a valid database with nothing in
  // it. Having nothing to show is no error: the status below is 0.
  write_file(dir / "e.txt", "! nothing\n");
  ASSERT_EQ(build(dir, "e.txt").status, 0);
  const RunResult empty = dump(dir, {"--near=000000", "e"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");

  // "Upper" has exactly the queried colour and is still left out, so a close match does not excuse
  // a record that cannot be shown.
  write_records(dir / "e", {{"ok", value_bytes(1, 1, 1)}, {"Upper", value_bytes(1, 1, 1)}, {"short", "12345"}});
  const RunResult r = dump(dir, {"--near=1,1,1", "e"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0.00\t1 1 1 ok\n");
  const std::string p = tintab_dump_path() + ":  record ";
  EXPECT_EQ(r.err, p + "\"Upper\" cannot be shown: its key holds upper-case letters\n" + p +
                       "\"short\" cannot be shown: its value is not 6 bytes\n");
}

TEST_F(DumpTest, BadNearArgumentsAreUsageErrors) {
  const std::string p = tintab_dump_path() + ":  ";
  // `text` is the argument as the message shows it, with control bytes escaped: the case that
  // passes "red" and a newline expects "red\\n" here.
  const auto bad_colour = [&](const std::string& text) {
    return p + "bad colour \"" + text + "\" for --near: give #rrggbb, rrggbb, #rgb, R,G,B or R G B (each from 0 to 255), or a CSS colour: #rgba, #rrggbbaa, rgb(), hsl(), hwb(), lab(), lch(), oklab() or oklch()\n";
  };
  const auto bad_count = [&](const std::string& text) {
    return p + "bad count \"" + text + "\" for --count: give a whole number from 1 to 1000\n";
  };
  // `err` holds the message alone; the loop adds kUsage, since each of these cases is a usage
  // error.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Many cases sit just past a limit: five or seven hex digits, 256 in a channel, four digits in
  // "0001", and counts of 0 and 1001. A colour that is well formed but unusable gets its own
  // reason in place of the list of forms. For #4a752c80 the alpha is 0x80 = 128, and 128 / 255 =
  // 0.501961.
  const Case cases[] = {
      {{"--near=", "c"}, bad_colour("")},
      {{"--near=#", "c"}, bad_colour("#")},
      {{"--near=12345", "c"}, bad_colour("12345")},
      {{"--near=#1234567", "c"}, bad_colour("#1234567")},
      {{"--near=12345g", "c"}, bad_colour("12345g")},
      {{"--near=##123456", "c"}, bad_colour("##123456")},
      {{"--near=0x123456", "c"}, bad_colour("0x123456")},
      {{"--near=1,2", "c"}, bad_colour("1,2")},
      {{"--near=1,2,3,4", "c"}, bad_colour("1,2,3,4")},
      {{"--near=256,0,0", "c"}, bad_colour("256,0,0")},
      {{"--near=-1,0,0", "c"}, bad_colour("-1,0,0")},
      {{"--near=1,,3", "c"}, bad_colour("1,,3")},
      {{"--near=0001,2,3", "c"}, bad_colour("0001,2,3")},
      {{"--near=red\n", "c"}, bad_colour("red\\n")},
      {{"--near=#4a752c80", "c"},
       p + "bad colour \"#4a752c80\" for --near: its alpha, 80 (0.501961), is below 1: a translucent colour looks "
           "different over each background, and the records hold opaque colours; give it opaque\n"},
      {{"--near=hsl(120 50% 50% / 0.3)", "c"},
       p + "bad colour \"hsl(120 50% 50% / 0.3)\" for --near: its alpha, 0.3, is below 1: a translucent colour looks "
           "different over each background, and the records hold opaque colours; give it opaque\n"},
      {{"--near=oklch(0.9 0.3 140)", "c"},
       p + "bad colour \"oklch(0.9 0.3 140)\" for --near: it lies outside the sRGB gamut, which the records are in: as "
           "sRGB it is rgb(74.6 265.4 -37.5), beyond 0 to 255\n"},
      {{"--near=hsl(120 120% 50%)", "c"},
       p + "bad colour \"hsl(120 120% 50%)\" for --near: its saturation, 120%, is beyond 0% to 100%\n"},
      {{"--near=rgb(300 0 0)", "c"}, p + "bad colour \"rgb(300 0 0)\" for --near: its red, 300, is beyond 0 to 255\n"},
      {{"--near=oklch(0.5 -0.1 20)", "c"}, p + "bad colour \"oklch(0.5 -0.1 20)\" for --near: its chroma, -0.1, is below 0\n"},
      {{"--near=lab(50% 20 30 / 150%)", "c"},
       p + "bad colour \"lab(50% 20 30 / 150%)\" for --near: its alpha, 150%, is beyond 0% to 100%\n"},
      {{"--near=rgb(1 2 3 / 1", "c"}, bad_colour("rgb(1 2 3 / 1")},
      {{"--near=1,2,3", "--count=0", "c"}, bad_count("0")},
      {{"--near=1,2,3", "--count=1001", "c"}, bad_count("1001")},
      {{"--near=1,2,3", "--count=", "c"}, bad_count("")},
      {{"--near=1,2,3", "--count=-5", "c"}, bad_count("-5")},
      {{"--near=1,2,3", "--count=5.0", "c"}, bad_count("5.0")},
      {{"--near=1,2,3", "--count=99999999999", "c"}, bad_count("99999999999")},
      {{"--count=3", "c"}, p + "--count goes with --near\n"},
      {{"--near=1,2,3", "c", "moss"}, p + "--near takes no names\n"},
      {{"--salvage", "--near=1,2,3", "c"}, p + "--salvage goes with no other option\n"},
      {{"--salvage", "--near=-", "c"}, p + "--salvage goes with no other option\n"},
      {{"--unique", "c"}, p + "--unique goes with --near\n"},
      {{"--near=-", "--unique", "--count=2", "c"}, p + "--unique goes with --count=1\n"},
      {{"--near=-", "c", "moss"}, p + "--near takes no names\n"},
      {{"--salvage", "c", "moss"}, p + "--salvage takes no names\n"},
      {{"--salvage", "--format=json", "c"}, p + "--salvage goes with no other option\n"},
      {{"--format=xml", "c"}, p + "bad format \"xml\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase\n"},
      {{"--format=", "c"}, p + "bad format \"\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase\n"},
      {{"--format=JSON", "c"}, p + "bad format \"JSON\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = dump(dir_, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err + kUsage);
  }
  // 1000 is the largest count accepted. Asking for more records than there are is no error: the
  // four in the database are printed.
  const RunResult most = dump(dir_, {"--near=1,2,3", "--count=1000", "c"});
  EXPECT_EQ(most.status, 0);
  EXPECT_EQ(std::count(most.out.begin(), most.out.end(), '\n'), 4);
}

// --near=-: the colours of standard input, one a line, each answered as a
// single --near answers it, after the query as #rrggbb and a tab.
TEST_F(DumpTest, NearBatchAnswersEachLine) {
  const std::string p = tintab_dump_path() + ":  line ";
  // The same list of forms as for a single --near, but the message before it names the input line
  // and no usage follows, since bad input is not a command-line mistake.
  const std::string forms = ": give #rrggbb, rrggbb, #rgb, R,G,B or R G B (each from 0 to 255), or a CSS colour: #rgba, #rrggbbaa, rgb(), hsl(), hwb(), lab(), lch(), oklab() or oklch()\n";
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // --unique gives each query a different name with the least total, not the nearest in turn. The
  // second #b7410e is 41.40 from zed and 49.21 from moss, yet gets moss: taking zed would save
  // 7.81 but cost 1 2 3 its exact match. With more colours than names, nothing is answered. Line
  // numbers count blank and bad lines too. JSON gives differences in full where the list rounds
  // them: 0.5787832968135053 is shown as 0.58.
  const Case cases[] = {
      // Every form --near= takes, the last line with no newline.
      {"b7410e\n#abc\n183,65,14\n183 65 14\nrgb(183, 65, 14)\n  183 , 65 , 14  \n#E7F4FA",
       {"--count=1"},
       "#b7410e\t0.00\t183 65 14 rust\n#aabbcc\t14.17\t231 244 250 harbour fog\n#b7410e\t0.00\t183 65 14 rust\n"
       "#b7410e\t0.00\t183 65 14 rust\n#b7410e\t0.00\t183 65 14 rust\n#b7410e\t0.00\t183 65 14 rust\n"
       "#e7f4fa\t0.00\t231 244 250 harbour fog\n",
       "", 0},
      // Blank lines are skipped, CR LF line ends taken; --count lines a query.
      {"\n   \n#000000\r\n\t\r\n0 0 0\n", {"--count=2"},
       "#000000\t0.58\t1 2 3 zed\n#000000\t31.86\t40 92 51 moss\n#000000\t0.58\t1 2 3 zed\n#000000\t31.86\t40 92 51 moss\n",
       "", 0},
      // A bad line is named by its number; the others are still answered.
      {"zz\n#000000\n256,0,0\r\n#12345\n1 2 3 4\n", {"--count=1"}, "#000000\t0.58\t1 2 3 zed\n",
       p + "1 of standard input: bad colour \"zz\"" + forms + p + "3 of standard input: bad colour \"256,0,0\"" + forms + p +
           "4 of standard input: bad colour \"#12345\"" + forms + p + "5 of standard input: bad colour \"1 2 3 4\"" + forms,
       1},
      // The CSS forms; a translucent colour and one outside the gamut are
      // refused, each with why.
      {"rgb(71.76% 25.49% 5.49%)\n#B7410EFF\nrgb(183 65 14 / 50%)\nlab(60 120 0)\nhwb(0 100% 0%)\n", {"--count=1"},
       "#b7410e\t0.00\t183 65 14 rust\n#b7410e\t0.00\t183 65 14 rust\n#ffffff\t6.22\t231 244 250 harbour fog\n",
       p + "3 of standard input: bad colour \"rgb(183 65 14 / 50%)\": its alpha, 50%, is below 1: a translucent colour "
           "looks different over each background, and the records hold opaque colours; give it opaque\n" +
           p + "4 of standard input: bad colour \"lab(60 120 0)\": it lies outside the sRGB gamut, which the records are "
           "in: as sRGB it is rgb(313.1 -101.1 151.4), beyond 0 to 255\n",
       1},
      {"", {}, "", "", 0},
      {"\r\n\n", {}, "", "", 0},
      // --unique: a name each, the least total difference.
      {"#b7410e\n#b7410e\n1 2 3\n", {"--unique"},
       "#b7410e\t0.00\t183 65 14 rust\n#b7410e\t49.21\t40 92 51 moss\n#010203\t0.00\t1 2 3 zed\n", "", 0},
      {"#b7410e\nnot\n#b7410e\n", {"--unique"},
       "#b7410e\t0.00\t183 65 14 rust\n#b7410e\t41.40\t1 2 3 zed\n", p + "2 of standard input: bad colour \"not\"" + forms,
       1},
      {"#000001\n#000002\n#000003\n#000004\n#000005\n", {"--unique"}, "",
       tintab_dump_path() +
           ":  unable to give each colour a name of its own: 5 colours cannot each have a name of their own among the 4 "
           "names that can be shown\n",
       1},
      // A query in each format.
      {"#000000\n#B7410E\n", {"--count=2", "--format=json"},
       "[\n"
       "  {\"query\": \"#000000\", \"line\": 1, \"answers\": [\n"
       "    {\"name\": \"zed\", \"hex\": \"#010203\", \"rgb\": [1, 2, 3], \"difference\": 0.5787832968135053},\n"
       "    {\"name\": \"moss\", \"hex\": \"#285c33\", \"rgb\": [40, 92, 51], \"difference\": 31.860082547816237}\n"
       "  ]},\n"
       "  {\"query\": \"#b7410e\", \"line\": 2, \"answers\": [\n"
       "    {\"name\": \"rust\", \"hex\": \"#b7410e\", \"rgb\": [183, 65, 14], \"difference\": 0},\n"
       "    {\"name\": \"zed\", \"hex\": \"#010203\", \"rgb\": [1, 2, 3], \"difference\": 41.396381182983255}\n"
       "  ]}\n"
       "]\n",
       "", 0},
      {"", {"--format=json"}, "[]\n", "", 0},
      {"#000000\n#B7410E\n", {"--count=2", "--format=gpl"},
       "GIMP Palette\nName: c near 2 colours\nColumns: 16\n#\n  1   2   3\tzed\n 40  92  51\tmoss\n183  65  14\trust\n"
       "  1   2   3\tzed\n",
       "", 0},
  };
  for (const Case& c : cases) {
    // A copy, because the table is const and each run needs --near=- in front and the base name at
    // the end.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--near=-");
    args.push_back("c");
    // An empty `input` still counts as set, so the tool reads an empty file as standard input; the
    // cases with "" rely on that.
    const RunResult r = dump(dir_, args, {.input = c.input});
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
  }

  // The chart holds each answer once and opens on the first colour.
  const RunResult page = dump(dir_, {"--near=-", "--count=2", "--format=html", "c"}, {.input = "#000000\n#B7410E\n"});
  EXPECT_EQ(page.status, 0) << page.err;
  // The first query, #000000, fills the page's colour field.
  EXPECT_NE(page.out.find("<input id=\"near\" value=\"#000000\" type=\"text\""), std::string::npos);
  const std::size_t data = page.out.find("<script type=\"application/json\" id=\"colours\">");
  ASSERT_NE(data, std::string::npos);
  // Only the embedded data is searched, so a name elsewhere in the page cannot satisfy the check.
  const std::string block = page.out.substr(data, page.out.find("</script>", data) - data);
  // Black's answers are zed and moss, and those of #b7410e are rust and zed: four answers but
  // three records, held once each and sorted. The hex string has six digits a name in the same
  // order, so 285c33 is moss, b7410e rust and 010203 zed.
  EXPECT_NE(block.find("{\"names\": \"moss\\nrust\\nzed\\n\",\n\"colours\": \"285c33b7410e010203\"}"), std::string::npos)
      << block;
  // A single --near's chart opens on nothing, as it always has.
  EXPECT_NE(dump(dir_, {"--near=#000000", "--format=html", "c"}).out.find("<input id=\"near\" type=\"text\""),
            std::string::npos);
}

// The longest lines that still read back whole, and the shortest that do not.
TEST(DumpLines, ShowableExactlyWhenTheLineReadsBackTheSame) {
  const std::string v = value_bytes(255, 255, 255);  // "255 255 255 " is 12 bytes
  // Filled in by unshowable_reason when the record can be shown; the check of `red` below proves
  // that it was.
  ColourValue c{};
  EXPECT_EQ(unshowable_reason(std::string(498, 'k'), v, &c), nullptr);  // 12 + 498 + 1 = 511
  EXPECT_EQ(c.red, 255);
  // One letter more gives 12 + 499 + 1 = 512 bytes, the first length refused.
  EXPECT_STREQ(unshowable_reason(std::string(499, 'k'), v, &c), "its line would be longer than tintab reads at once");
  // Wrapped in std::string so that the text is compared and not the address of the literal.
  EXPECT_EQ(unshowable_reason("\t", v, &c), std::string("its key starts with white space"));
  // A vertical tab counts as white space at the start of a key, just as a blank or a tab does.
  EXPECT_EQ(unshowable_reason("\x0b" "x", v, &c), std::string("its key starts with white space"));
  // White space is refused only at the start of a key: at the end, even with a CR, or in the
  // middle it reads back as it was.
  EXPECT_EQ(unshowable_reason("trailing \r", v, &c), nullptr);
  EXPECT_EQ(unshowable_reason("x\ty", v, &c), nullptr);
  // Exactly three numbers are read before the name, so digits at the start of a key are not taken
  // for part of the colour.
  EXPECT_EQ(unshowable_reason("5 5 digits first", v, &c), nullptr);
  EXPECT_EQ(colour_list_line("a b", ColourValue{1, 2, 3}), "1 2 3 a b\n");
}

// tintab-dump's output, fed back to tintab, rebuilds identical records.
TEST(DumpRoundTrip, RebuildsIdenticalRecords) {
  ScratchDir dir;
  // Each of the first eight lines tests something a careless dump would lose: runs of blanks,
  // trailing blanks, a CR, bytes that are not UTF-8, a tab, letter case, a name with no blank
  // after the last number, and a line of the full 12 + 498 + 1 = 511 bytes.
  std::string list =
      "1 2 3 blanks  inside\n"
      "4 5 6 trailing blanks   \n"
      "7 8 9 carriage return\r\n"
      "10 11 12 \xC3\xA9t\xC3\xA9 \xFF\x80 high bytes\n"
      "13 14 15 tab\tinside\n"
      "16 17 18 MiXeD CaSe\n"
      "0 0 0glued\n"
      "255 255 255 " + std::string(498, 'w') + "\n";
  // Enough records to try the round trip at size. The number in each name keeps the keys distinct,
  // and the remainders keep every channel within 0 to 255.
  for (int i = 0; i < 10000; ++i)
    list += std::to_string(i % 256) + " " + std::to_string((i * 7) % 256) + " " + std::to_string((i * 13) % 256) +
            " Generated Colour " + std::to_string(i) + "\n";
  write_file(dir / "orig.txt", list);
  ASSERT_EQ(build(dir, "orig.txt").status, 0);
  const RunResult shown = dump(dir, {"orig"});
  // Status 0 means that no record was left out, so the rebuilt database can be expected to hold
  // them all.
  ASSERT_EQ(shown.status, 0) << shown.err;
  write_file(dir / "again.txt", shown.out);
  const RunResult rebuilt = build(dir, "again.txt");
  EXPECT_EQ(rebuilt.status, 0);
  EXPECT_EQ(rebuilt.err, "");
  const Records original = read_records(dir / "orig");
  // The 8 special lines plus 10000 generated ones. A smaller count would mean that two names had
  // folded to one key or that a line was dropped, which comparing the two databases alone would
  // not reveal.
  EXPECT_EQ(original.size(), 10008u);
  EXPECT_EQ(read_records(dir / "again"), original);
  // Dumping the rebuilt database gives the same bytes again, so the output does not depend on the
  // order in which the records were stored.
  EXPECT_EQ(dump(dir, {"again"}).out, shown.out);
}

}  // namespace
}  // namespace tintab::test
