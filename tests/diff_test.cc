// diff_test.cc - tintab-diff: the comparison of record sets and its output
// forms from tables, the operand rule, the command line, and runs of the
// built binary over lists and databases, damaged ones, and --update against
// what tintab then really does to a copy of the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diff_operand.h"
#include "diff_output.h"
#include "diff_request.h"
#include "record_diff.h"
#include "test_support.h"

namespace tintab::test {
namespace {
namespace fs = std::filesystem;

// A record of a table: a key and its colour, and the spelling it came from
// (empty: the key itself).
struct Rec {
  std::string key;
  // Plain ints, so the tables can use bare literals. set_of() casts them to 16 bits, so a value
  // outside 0 to 65535 would wrap there without a word.
  int r, g, b;
  std::string spelling;
};

Rec rec(const std::string& key, int r, int g, int b, const std::string& spelling = "") { return {key, r, g, b, spelling}; }

// Hands key and spelling to store() separately, where store_name() derives the key from the name.
// The tables therefore write keys in the folded form they are to be compared in.
RecordSet set_of(const std::vector<Rec>& records) {
  RecordSet set;
  for (const Rec& x : records)
    set.store(x.key, {static_cast<std::uint16_t>(x.r), static_cast<std::uint16_t>(x.g), static_cast<std::uint16_t>(x.b)},
              x.spelling);
  return set;
}

// Joins the lines with nothing between them, because difference_line() ends each one with its own
// newline. The order of the differences is kept, so comparing the string checks the order as well
// as the lines.
std::string lines_of(const DiffResult& result) {
  std::string out;
  for (const Difference& d : result.differences) out += difference_line(d);
  return out;
}

// Each row goes through diff_records() once, and both the printed lines and the counts are
// checked. A key that is counted wrongly but prints nothing, such as an unchanged one, shows up
// only in the summary.
TEST(RecordDiff, EveryKindOfLineFromATable) {
  struct Case {
    const char* what;
    std::vector<Rec> old_records, new_records;
    bool update;
    std::string lines;
    std::string summary;
  };
  // A rename needs exactly one removed and one added key of the same colour. With 5 5 5 on removed
  // a and b and on added c, the pairing is not unique, so all three print as they are. A key on
  // both sides never takes part: a goes from 5 5 5 to 7 7 7, yet neither removed b (7 7 7) nor
  // added c (5 5 5) pairs with it. In the update row, gone and m exist only in the old set and
  // count as unchanged with same, which makes 3, and b is added although it has gone's colour.
  const Case cases[] = {
      {"the same records", {rec("a", 1, 2, 3), rec("b", 4, 5, 6)}, {rec("a", 1, 2, 3), rec("b", 4, 5, 6)}, false, "",
       "0 added, 0 removed, 0 renamed, 0 recoloured, 2 unchanged"},
      {"nothing at all", {}, {}, false, "", "0 added, 0 removed, 0 renamed, 0 recoloured, 0 unchanged"},
      {"added, removed and recoloured, in key byte order",
       {rec("apple", 200, 30, 40), rec("moss", 93, 132, 58), rec("zinc", 9, 9, 9)},
       {rec("moss", 110, 146, 71), rec("new", 1, 2, 3), rec("zinc", 9, 9, 9), rec("\xc3\xa9t\xc3\xa9", 250, 250, 0)},
       false,
       "- 200 30 40 apple\n"
       "~ 110 146 71 moss\tfrom 93 132 58 dE00 5.43\n"
       "+ 1 2 3 new\n"
       "+ 250 250 0 \xc3\xa9t\xc3\xa9\n",
       "2 added, 1 removed, 0 renamed, 1 recoloured, 1 unchanged"},
      {"a unique pairing is a rename, at the new key's place",
       {rec("kiln ember", 214, 59, 43), rec("moss", 1, 1, 1)},
       {rec("ember", 214, 59, 43), rec("moss", 1, 1, 1)},
       false,
       "> 214 59 43 ember\tfrom kiln ember\n",
       "0 added, 0 removed, 1 renamed, 0 recoloured, 1 unchanged"},
      {"two removed keys of one colour are no rename",
       {rec("a", 5, 5, 5), rec("b", 5, 5, 5)},
       {rec("c", 5, 5, 5)},
       false,
       "- 5 5 5 a\n- 5 5 5 b\n+ 5 5 5 c\n",
       "1 added, 2 removed, 0 renamed, 0 recoloured, 0 unchanged"},
      {"two added keys of one colour are no rename",
       {rec("a", 5, 5, 5)},
       {rec("b", 5, 5, 5), rec("c", 5, 5, 5)},
       false,
       "- 5 5 5 a\n+ 5 5 5 b\n+ 5 5 5 c\n",
       "2 added, 1 removed, 0 renamed, 0 recoloured, 0 unchanged"},
      {"a recoloured key does not pair",
       {rec("a", 5, 5, 5), rec("b", 7, 7, 7)},
       {rec("a", 7, 7, 7), rec("c", 5, 5, 5)},
       false,
       "~ 7 7 7 a\tfrom 5 5 5 dE00 0.32\n- 7 7 7 b\n+ 5 5 5 c\n",
       "1 added, 1 removed, 0 renamed, 1 recoloured, 0 unchanged"},
      {"an update never removes nor renames",
       {rec("a", 5, 5, 5), rec("gone", 1, 1, 1), rec("m", 0, 0, 0), rec("same", 3, 3, 3)},
       {rec("a", 255, 255, 255), rec("b", 1, 1, 1), rec("same", 3, 3, 3)},
       true,
       "~ 255 255 255 a\tfrom 5 5 5 dE00 98.48\n+ 1 1 1 b\n",
       "1 added, 0 removed, 0 renamed, 1 recoloured, 3 unchanged"},
      {"an update of an empty database adds everything", {}, {rec("a", 5, 5, 5)}, true, "+ 5 5 5 a\n",
       "1 added, 0 removed, 0 renamed, 0 recoloured, 0 unchanged"},
  };
  for (const Case& c : cases) {
    const RecordSet old_set = set_of(c.old_records), new_set = set_of(c.new_records);
    // The mode is update first, then spellings. Spellings stay off in this table, and the summary
    // below is asked for without its second argument, so it has no respelled field.
    const DiffResult result = diff_records(old_set, new_set, {c.update, false});
    EXPECT_EQ(lines_of(result), c.lines) << c.what;
    EXPECT_EQ(diff_summary(result.counts), c.summary) << c.what;
  }
}

// Between two lists a key that keeps its colour under another spelling is a
// difference of its own; everywhere else spellings do not count.
TEST(RecordDiff, SpellingOnlyChangesFromATable) {
  struct Case {
    const char* what;
    std::vector<Rec> old_records, new_records;
    DiffMode mode;
    std::string lines;
    std::string summary;
  };
  const DiffMode lists{false, true}, not_both_lists{false, false}, update{true, false};
  // A key falls into one class only: with a new colour and a new spelling it is recoloured, and
  // the line then shows the key, not the spelling. Only the "=" lines print spellings, the new one
  // first. A rename ignores them too: Kiln Ember to Ember prints as ember from kiln ember.
  const Case cases[] = {
      {"a change of case only",
       {rec("moss green", 93, 132, 58, "Moss Green")},
       {rec("moss green", 93, 132, 58, "moss green")},
       lists,
       "= 93 132 58 moss green\tfrom Moss Green\n",
       "0 added, 0 removed, 0 renamed, 0 recoloured, 1 respelled, 0 unchanged"},
      {"the same spelling is unchanged",
       {rec("moss green", 93, 132, 58, "Moss Green")},
       {rec("moss green", 93, 132, 58, "Moss Green")},
       lists,
       "",
       "0 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 1 unchanged"},
      {"a new colour and a new spelling: recoloured, by key",
       {rec("moss green", 93, 132, 58, "Moss Green")},
       {rec("moss green", 110, 146, 71, "MOSS GREEN")},
       lists,
       "~ 110 146 71 moss green\tfrom 93 132 58 dE00 5.43\n",
       "0 added, 0 removed, 0 renamed, 1 recoloured, 0 respelled, 0 unchanged"},
      {"spellings between other changes, in key byte order",
       {rec("ash", 1, 1, 1, "Ash"), rec("b", 9, 9, 9), rec("kiln ember", 214, 59, 43, "Kiln Ember"),
        rec("z\xc3\xa9", 3, 3, 3, "Z\xc3\xa9")},
       {rec("ash", 1, 1, 1, "ASH"), rec("ember", 214, 59, 43, "Ember"), rec("z\xc3\xa9", 3, 3, 3, "z\xc3\xa9")},
       lists,
       "= 1 1 1 ASH\tfrom Ash\n- 9 9 9 b\n> 214 59 43 ember\tfrom kiln ember\n= 3 3 3 z\xc3\xa9\tfrom Z\xc3\xa9\n",
       "0 added, 1 removed, 1 renamed, 0 recoloured, 2 respelled, 0 unchanged"},
      {"a database on one side has no spellings",
       {rec("moss green", 93, 132, 58)},
       {rec("moss green", 93, 132, 58, "Moss Green")},
       not_both_lists,
       "",
       "0 added, 0 removed, 0 renamed, 0 recoloured, 1 unchanged"},
      {"an update stores keys: spellings do not count",
       {rec("moss green", 93, 132, 58, "Moss Green")},
       {rec("moss green", 93, 132, 58, "moss green")},
       update,
       "",
       "0 added, 0 removed, 0 renamed, 0 recoloured, 1 unchanged"},
  };
  for (const Case& c : cases) {
    const RecordSet old_set = set_of(c.old_records), new_set = set_of(c.new_records);
    const DiffResult result = diff_records(old_set, new_set, c.mode);
    EXPECT_EQ(lines_of(result), c.lines) << c.what;
    // The respelled count appears only when spellings were compared, so the same flag must go to
    // the comparison and to the summary.
    EXPECT_EQ(diff_summary(result.counts, c.mode.spellings), c.summary) << c.what;
  }
}

// A list's records as tintab stores them: keys folded, the last line of a
// key winning with its colour and its spelling, in the place the key first had.
TEST(RecordSet, NamesStoreAsTintabStoresThem) {
  RecordSet set;
  set.store_name("Moss Green", {1, 2, 3});
  set.store_name("sea", {4, 5, 6});
  set.store_name("MOSS GREEN", {7, 8, 9});
  // The colour is the one already stored and only the case differs, yet the later spelling must
  // still replace the earlier one.
  set.store_name("Sea", {4, 5, 6});
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.records()[0].key, "moss green");
  EXPECT_EQ(set.records()[0].spelling, "MOSS GREEN");
  EXPECT_TRUE(same_intensities(set.records()[0].colour, {7, 8, 9}));
  EXPECT_EQ(set.records()[1].spelling, "Sea");
  // Compares addresses: find() gives the record inside the set, not a copy of it.
  EXPECT_EQ(set.find("moss green"), &set.records()[0]);
  // find() looks for the bytes it is given and does not fold them, so a caller must pass a folded
  // key.
  EXPECT_EQ(set.find("Moss Green"), nullptr);
  // Enough keys to grow the index many times, and a long one.
  const std::string long_name(600'000, 'Q');
  set.store_name(long_name, {1, 1, 1});
  for (int i = 0; i < 5000; ++i) set.store_name("Name " + std::to_string(i), {1, 1, 1});
  // Stored as "Name 0" and so on but looked up in lower case, so this checks the folding as well
  // as the index after it has grown.
  for (int i = 0; i < 5000; ++i) ASSERT_NE(set.find("name " + std::to_string(i)), nullptr) << i;
  ASSERT_NE(set.find(std::string(600'000, 'q')), nullptr);
  EXPECT_EQ(set.find(std::string(600'000, 'q'))->spelling, long_name);
  // Two keys from the start, the long one and the 5000 numbered ones: 2 + 1 + 5000.
  EXPECT_EQ(set.size(), 5003u);
}

// The sets are chosen to give one difference of each kind, in key order: gone, moss, new, q and
// sea. The old key's colour 9 9 9 occurs once among the removed and once among the added keys,
// which makes new a rename.
TEST(DiffOutput, JsonObjectsOfEveryKind) {
  const RecordSet old_set = set_of({rec("gone", 1, 2, 3), rec("moss", 93, 132, 58), rec("old", 9, 9, 9),
                                    rec("sea", 20, 60, 90, "Sea")});
  const RecordSet new_set = set_of({rec("moss", 110, 146, 71), rec("new", 9, 9, 9), rec("q\"\x01", 255, 0, 16),
                                    rec("sea", 20, 60, 90, "SEA")});
  // Spellings must be on here, or sea would be unchanged and the respelled object would be
  // missing.
  const DiffResult result = diff_records(old_set, new_set, {false, true});
  std::vector<std::string> objects;
  for (const Difference& d : result.differences) objects.push_back(difference_json(d));
  EXPECT_EQ(objects, (std::vector<std::string>{
                         R"({"kind":"removed","name":"gone","colour":"#010203"})",
                         R"({"kind":"recoloured","name":"moss","colour":"#6e9247","old_colour":"#5d843a","difference":5.43})",
                         R"({"kind":"renamed","name":"new","old_name":"old","colour":"#090909"})",
                         R"({"kind":"added","name":"q\"\u0001","colour":"#ff0010"})",
                         R"({"kind":"respelled","name":"sea","spelling":"SEA","old_spelling":"Sea","colour":"#143c5a"})",
                     }));
}

TEST(DiffOperand, TheRuleFromATable) {
  struct Case {
    // Whether the operand itself is a regular file, and whether the names with .dir and .pag added
    // are there.
    bool regular, dir, pag;
    OperandKind kind;
  };
  // All eight combinations. A regular file stays a list when only one of the two database files
  // lies beside it, and is ambiguous only with both. Without a regular file, a database needs both
  // of them.
  const Case cases[] = {
      {true, false, false, OperandKind::list},      {true, true, false, OperandKind::list},
      {true, false, true, OperandKind::list},       {true, true, true, OperandKind::ambiguous},
      {false, true, true, OperandKind::database},   {false, true, false, OperandKind::neither},
      {false, false, true, OperandKind::neither},   {false, false, false, OperandKind::neither},
  };
  for (const Case& c : cases)
    EXPECT_EQ(operand_kind(c.regular, c.dir, c.pag), c.kind) << c.regular << c.dir << c.pag;
}

// The format, update and operand values are compared only for rows that run. For the other rows
// the outcome and the error text are what count, and the error must be empty unless the outcome is
// an error.
TEST(DiffArguments, TableOfCommandLines) {
  using O = ParsedDiff::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    DiffFormat format;
    bool update;
    std::string error;
  };
  // --help needs no operands, and --version wins although two are given. Of two --format options
  // the last one counts, so json followed by list gives list. After "--" a word that starts with a
  // dash is an operand, as "-a" is here.
  const Case cases[] = {
      {{}, O::usage, DiffFormat::list, false, ""},
      {{"--help"}, O::help, DiffFormat::list, false, ""},
      {{"--version", "a", "b"}, O::version, DiffFormat::list, false, ""},
      {{"--format", "json", "a", "b"}, O::error, DiffFormat::list, false, "\"--format\" takes its value after \"=\", in one word: write --format=json"},
      {{"a", "b"}, O::run, DiffFormat::list, false, ""},
      {{"--format=json", "--update", "a", "b"}, O::run, DiffFormat::json, true, ""},
      {{"--format=json", "--format=list", "a", "b"}, O::run, DiffFormat::list, false, ""},
      {{"--", "-a", "b"}, O::run, DiffFormat::list, false, ""},
      {{"a"}, O::error, DiffFormat::list, false, "give two operands, the old and the new"},
      {{"a", "b", "c"}, O::error, DiffFormat::list, false, "give two operands, the old and the new"},
      {{"--format=html", "a", "b"}, O::run, DiffFormat::html, false, ""},
      {{"--format=gpl", "a", "b"}, O::error, DiffFormat::list, false, "bad format \"gpl\" for --format: give list, json or html"},
      {{"--salvage", "a", "b"}, O::error, DiffFormat::list, false, "unknown option \"--salvage\""},
  };
  for (const Case& c : cases) {
    const ParsedDiff p = parse_diff_arguments(c.args);
    // Only the first argument names the row in a failure, and the row without arguments needs its
    // own text because args[0] would read past the end.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.outcome, c.outcome) << what;
    EXPECT_EQ(p.error, c.error) << what;
    if (c.outcome == O::run) {
      EXPECT_EQ(p.request.format, c.format) << what;
      EXPECT_EQ(p.request.update, c.update) << what;
      // Rows that run end with their two operands, so the last two arguments are the expected ones
      // whatever options come before them.
      EXPECT_EQ(p.request.old_operand, c.args[c.args.size() - 2]) << what;
      EXPECT_EQ(p.request.new_operand, c.args.back()) << what;
    }
  }
}

// Runs the built binary inside the scratch folder, so operands can be bare names. The messages
// quote an operand as it was typed, which keeps the expected texts free of the folder's path.
RunResult diff(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TINTAB_DIFF_BIN);
  return run(args, {.cwd = dir.path()});
}

// The start of the program's own messages on standard error: the path it was run by, a colon and
// two spaces.
const std::string kMe = std::string(TINTAB_DIFF_BIN) + ":  ";

// A list with every kind of line, and a later one that changes it.
const char kOldList[] =
    "! the old list\n"
    "214 59 43 Kiln Ember\n"
    "93 132 58 Moss\n"
    "1 2\n"
    "20 34 71 Night Harbour\n"
    "300 0 0 Too Big\n"
    "9 9 9 soot\n"
    "44 82 140 Ink Well\n"
    "52 92 150 INK WELL\n";
// Against the old list, Ember has Kiln Ember's colour, moss has a new one, night harbour and ink
// well change only in case, morning butter is new and soot is gone. Ink well matches at 52 92 150
// because the last of the old list's two lines for that key wins.
const char kNewList[] =
    "214 59 43 Ember\n"
    "110 146 71 moss\n"
    "20 34 71 night harbour\n"
    "52 92 150 ink well\n"
    "250 236 173 Morning Butter\n";
// What is expected when at least one side is a database: night harbour and ink well differ only in
// spelling and so give no line.
const char kChanges[] =
    "> 214 59 43 ember\tfrom kiln ember\n"
    "+ 250 236 173 morning butter\n"
    "~ 110 146 71 moss\tfrom 93 132 58 dE00 5.43\n"
    "- 9 9 9 soot\n";
// The same comparison with the sides swapped. Added and removed change places and the rename turns
// round, while the colour difference stays 5.43. The order now follows kiln ember, the new key,
// not ember.
const char kBack[] =
    "> 214 59 43 kiln ember\tfrom ember\n"
    "- 250 236 173 morning butter\n"
    "~ 93 132 58 moss\tfrom 110 146 71 dE00 5.43\n"
    "+ 9 9 9 soot\n";

// Seven pairings of the two lists and the databases made from them. What is printed must not
// depend on whether a side is a list or a database, except for the respelled lines between two
// lists and the notice about lines that are not stored.
TEST(DiffRun, ListsAndDatabasesEitherWay) {
  ScratchDir dir;
  write_file(dir / "old.txt", kOldList);
  write_file(dir / "new.txt", kNewList);
  // Makes the database "old" (old.dir and old.pag) beside the list. The operand "old.txt" then
  // means the list and "old" the database.
  ASSERT_EQ(run({tintab_path(), "out", "old.txt"}, {.cwd = dir.path()}).status, 0);
  ASSERT_EQ(run({tintab_path(), "out", "new.txt"}, {.cwd = dir.path()}).status, 0);
  const std::string summary = kMe + "1 added, 1 removed, 1 renamed, 1 recoloured, 2 unchanged\n";
  // Between the two lists, the two keys spelt anew are differences too.
  const std::string list_summary = kMe + "1 added, 1 removed, 1 renamed, 1 recoloured, 2 respelled, 0 unchanged\n";
  // The two lines are "1 2" and the one with 300, which is out of range. The "!" line is a comment
  // and does not count. The notice comes before the summary, and only for a list operand, since a
  // database holds just what was stored.
  const std::string unstored = kMe + "colour list \"old.txt\" has 2 lines that tintab would not store; tintab-lint shows them\n";
  // The rename stands at ember, before ink well. Placed by its old key, kiln ember, it would come
  // after it.
  const char list_changes[] =
      "> 214 59 43 ember\tfrom kiln ember\n"
      "= 52 92 150 ink well\tfrom INK WELL\n"
      "+ 250 236 173 morning butter\n"
      "~ 110 146 71 moss\tfrom 93 132 58 dE00 5.43\n"
      "= 20 34 71 night harbour\tfrom Night Harbour\n"
      "- 9 9 9 soot\n";
  // The respelled lines are placed by key, not by the spelling they print: Night Harbour comes
  // after moss, although a capital N sorts before the small letters in byte order.
  const char list_back[] =
      "= 52 92 150 INK WELL\tfrom ink well\n"
      "> 214 59 43 kiln ember\tfrom ember\n"
      "- 250 236 173 morning butter\n"
      "~ 93 132 58 moss\tfrom 110 146 71 dE00 5.43\n"
      "= 20 34 71 Night Harbour\tfrom night harbour\n"
      "+ 9 9 9 soot\n";
  struct Case {
    const char* old_operand;
    const char* new_operand;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"old.txt", "new.txt", list_changes, unstored + list_summary},
      {"old", "new.txt", kChanges, summary},
      {"old.txt", "new", kChanges, unstored + summary},
      {"old", "new", kChanges, summary},
      {"new", "old.txt", kBack, unstored + summary},
      {"new.txt", "old", kBack, summary},
      {"new.txt", "old.txt", list_back, unstored + list_summary},
  };
  for (const Case& c : cases) {
    const RunResult r = diff(dir, {c.old_operand, c.new_operand});
    // The status is 1 when there are differences, 0 when there are none and 2 for trouble.
    EXPECT_EQ(r.status, 1) << c.old_operand << " " << c.new_operand;
    EXPECT_EQ(r.out, c.out) << c.old_operand << " " << c.new_operand;
    EXPECT_EQ(r.err, c.err) << c.old_operand << " " << c.new_operand;
  }
  const RunResult same_list = diff(dir, {"old.txt", "old.txt"});
  EXPECT_EQ(same_list.status, 0);
  EXPECT_EQ(same_list.out, "");
  // The notice comes twice, because each operand is read and reported by itself even when both
  // name the same file. Five keys are left of the old list: its two ink well lines make one
  // record.
  EXPECT_EQ(same_list.err, unstored + unstored + kMe + "0 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 5 unchanged\n");
  const RunResult same_db = diff(dir, {"old.txt", "old"});
  EXPECT_EQ(same_db.status, 0);
  EXPECT_EQ(same_db.out, "");
  EXPECT_EQ(same_db.err, unstored + kMe + "0 added, 0 removed, 0 renamed, 0 recoloured, 5 unchanged\n");
  const RunResult respelled_json = diff(dir, {"--format=json", "old.txt", "new.txt"});
  EXPECT_EQ(respelled_json.status, 1);
  // The newlines on both sides of the object require it to stand on a line of its own, with the
  // comma at the end of that line.
  EXPECT_NE(respelled_json.out.find(
                "\n" R"({"kind":"respelled","name":"night harbour","spelling":"night harbour","old_spelling":"Night Harbour","colour":"#142247"},)" "\n"),
            std::string::npos)
      << respelled_json.out;
  const RunResult json = diff(dir, {"--format=json", "old", "new"});
  EXPECT_EQ(json.status, 1);
  // The whole array, one object to a line, with a comma after each object but the last, as JSON
  // demands.
  EXPECT_EQ(json.out,
            "[\n"
            R"({"kind":"renamed","name":"ember","old_name":"kiln ember","colour":"#d63b2b"},)" "\n"
            R"({"kind":"added","name":"morning butter","colour":"#faecad"},)" "\n"
            R"({"kind":"recoloured","name":"moss","colour":"#6e9247","old_colour":"#5d843a","difference":5.43},)" "\n"
            R"({"kind":"removed","name":"soot","colour":"#090909"})" "\n"
            "]\n");
  const RunResult none = diff(dir, {"--format=json", "old", "old"});
  EXPECT_EQ(none.status, 0);
  // Without differences the output is still a complete array, so a reader need not treat empty
  // output as a special case.
  EXPECT_EQ(none.out, "[\n]\n");
}

// --update shows exactly what a run of tintab over a copy of the database
// then changes: a diff of the copy before and after the run.
TEST(DiffRun, UpdateShowsWhatTintabThenDoes) {
  ScratchDir dir;
  write_file(dir / "old.txt", kOldList);
  write_file(dir / "new.txt", kNewList);
  ASSERT_EQ(run({tintab_path(), "out", "old.txt"}, {.cwd = dir.path()}).status, 0);
  const RunResult update = diff(dir, {"--update", "old", "new.txt"});
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.out,
            "+ 214 59 43 ember\n"
            "+ 250 236 173 morning butter\n"
            "~ 110 146 71 moss\tfrom 93 132 58 dE00 5.43\n");
  // Unchanged are kiln ember, soot, ink well and night harbour. The first two are not in the new
  // list, but an update leaves them in the database. There is no respelled field, though the new
  // side is a list.
  EXPECT_EQ(update.err, kMe + "2 added, 0 removed, 0 renamed, 1 recoloured, 4 unchanged\n");

  fs::create_directory(dir / "copy");
  // tintab names the database after the list, so a run over copy/new.txt writes to copy/new. The
  // old database has to be copied under that name for the run to update it instead of starting a
  // new one.
  fs::copy_file(dir / "old.dir", dir / "copy/new.dir");
  fs::copy_file(dir / "old.pag", dir / "copy/new.pag");
  fs::copy_file(dir / "old.dir", dir / "before.dir");
  fs::copy_file(dir / "old.pag", dir / "before.pag");
  fs::copy_file(dir / "new.txt", dir / "copy/new.txt");
  ASSERT_EQ(run({tintab_path(), "out", "copy/new.txt"}, {.cwd = dir.path()}).status, 0);
  const RunResult real = diff(dir, {"before", "copy/new"});
  EXPECT_EQ(real.status, 1);
  // A plain comparison, without --update, must give the same text. Kiln ember is still in the copy
  // after the run, so ember has no removed key to pair with and shows as added here too.
  EXPECT_EQ(real.out, update.out);
  EXPECT_EQ(real.err, update.err);

  // Once the list has been stored, the same update has nothing left to do.
  const RunResult again = diff(dir, {"--update", "copy/new", "new.txt"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

// Covers operands that cannot be used and command lines that are wrong. Each must end with status
// 2, nothing on standard output and exactly the expected message.
TEST(DiffRun, TroubleIsStatusTwo) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  // Not text, and no line of it an entry: random bytes, a list in UTF-16.
  std::string noise;
  // A fixed formula gives the same bytes in every run, among them zero bytes, starting with the
  // first one.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + i / 13) % 256);
  write_file(dir / "noise.bin", noise);
  // The length is given because the text holds zero bytes, at the first of which a plain C string
  // would end. The literal is split into pieces so that no escape runs on into the next digit:
  // "\xfe1" would be read as one hex escape, and "\0" followed by 2 as an octal one.
  write_file(dir / "utf16.txt", std::string("\xff\xfe" "1\0 \0" "2\0 \0" "3\0 \0" "a\0\n\0", 16));
  write_file(dir / "both", "1 2 3 a\n");
  // Empty files are enough for both.dir, both.pag and half.dir: these operands are refused because
  // of which files exist, before any record matters.
  write_file(dir / "both.dir", "");
  write_file(dir / "both.pag", "");
  write_file(dir / "half.dir", "");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The suffixes are simply added to the operand, so "." gives "..dir" and "..pag". A wrong number
  // of operands brings its message and then the usage, while no arguments at all bring the usage
  // alone.
  const Case cases[] = {
      {{"c.txt", "nothing"},
       kMe + "\"nothing\" is neither a readable colour list nor a database (\"nothing.dir\" and \"nothing.pag\" are not both there)\n"},
      {{"half", "c.txt"},
       kMe + "\"half\" is neither a readable colour list nor a database (\"half.dir\" and \"half.pag\" are not both there)\n"},
      {{"both", "c.txt"},
       kMe + "\"both\" is ambiguous: it is a colour list, and \"both.dir\" and \"both.pag\" make it a database too; rename "
             "the list\n"},
      {{"noise.bin", "c.txt"},
       kMe + "\"noise.bin\" is not a colour list: no line of it is a colour entry, and it holds bytes that are not text\n"},
      {{"c.txt", "utf16.txt"},
       kMe + "\"utf16.txt\" is not a colour list: no line of it is a colour entry, and it holds bytes that are not text\n"},
      {{"c.txt", "."}, kMe + "\".\" is neither a readable colour list nor a database (\"..dir\" and \"..pag\" are not both there)\n"},
      {{"c.txt"}, kMe + "give two operands, the old and the new\nUsage : tintab-diff  [--format=list|json|html] [--update] <old> <new> \n"},
      {{}, "Usage : tintab-diff  [--format=list|json|html] [--update] <old> <new> \n"},
  };
  for (const Case& c : cases) {
    const RunResult r = diff(dir, c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A list with no entry is still a list when it is text, and one with an
// entry is a list whatever else it holds: its bad lines are counted, as
// tintab-lint counts them, and the comparison goes on.
TEST(DiffRun, ListsThatAreMostlyNotLists) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  write_file(dir / "empty.txt", "");
  write_file(dir / "prose.txt", "! only comments\nand prose, caf\xc3\xa9 and all\n");
  // The 510 x and the first byte of the two-byte character fill a piece of 511 bytes, and the
  // second byte starts the next piece. The one long line therefore counts as two that are not
  // stored. Neither piece is valid UTF-8 by itself, but the file must still pass as text.
  std::string cut = "! a long line with its UTF-8 cut between two pieces\n" + std::string(510, 'x') + "\xc3\xa9\n";
  write_file(dir / "cut.txt", cut);
  std::string mostly_noise = "1 2 3 a\n";
  // The explicit length keeps the zero byte in each line, which a plain C string would end at.
  for (int i = 0; i < 400; ++i) mostly_noise += std::string("\x01\xff\x00 junk ", 10) + std::to_string(i) + "\n";
  write_file(dir / "mostly.bin", mostly_noise);
  struct Case {
    const char* list;
    int status;
    std::string out, err;
    std::size_t unstored;
  };
  // The list is the old side, so without an entry of its own the record in c.txt shows as added.
  // In mostly.bin the single good line equals the one in c.txt, so its 400 bad lines bring a
  // notice but no difference and the status is 0.
  const Case cases[] = {
      {"empty.txt", 1, "+ 1 2 3 a\n", kMe + "1 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 0 unchanged\n", 0},
      {"prose.txt", 1, "+ 1 2 3 a\n",
       kMe + "colour list \"prose.txt\" has 1 line that tintab would not store; tintab-lint shows them\n" + kMe +
           "1 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 0 unchanged\n", 1},
      {"cut.txt", 1, "+ 1 2 3 a\n",
       kMe + "colour list \"cut.txt\" has 2 lines that tintab would not store; tintab-lint shows them\n" + kMe +
           "1 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 0 unchanged\n", 2},
      {"mostly.bin", 0, "",
       kMe + "colour list \"mostly.bin\" has 400 lines that tintab would not store; tintab-lint shows them\n" + kMe +
           "0 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 1 unchanged\n", 400},
  };
  for (const Case& c : cases) {
    const RunResult r = diff(dir, {c.list, "c.txt"});
    EXPECT_EQ(r.status, c.status) << c.list;
    EXPECT_EQ(r.out, c.out) << c.list;
    EXPECT_EQ(r.err, c.err) << c.list;
    // tintab-lint shows the same lines.
    const RunResult lint = run({TINTAB_LINT_BIN, c.list}, {.cwd = dir.path()});
    std::size_t shown = 0;
    // The qualifier is needed: the lines_of() above, for a DiffResult, hides the one in the
    // enclosing namespace that splits a text. A line counts once, whichever of the two messages it
    // holds.
    for (const std::string& line : test::lines_of(lint.out))
      shown += line.find(": syntax error") != std::string::npos || line.find(" out of range") != std::string::npos;
    EXPECT_EQ(shown, c.unstored) << c.list << "\n" << lint.out;
  }
}

// An operand that cannot be opened says why, as the system gives it: a
// list without read permission, one in a folder that cannot be searched
// (so that not even its kind can be seen), a database that cannot be read.
TEST(DiffRun, AnUnreadableOperandGivesTheReason) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  write_file(dir / "locked.txt", "1 2 3 a\n");
  fs::permissions(dir / "locked.txt", fs::perms::none);
  fs::create_directory(dir / "shut");
  write_file(dir / "shut/c.txt", "1 2 3 a\n");
  // Read and write without search permission: names in the folder can be listed, but nothing can
  // be looked up through it, so the list in it cannot be examined at all.
  fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_write);
  // The database must be made before its two files lose their permissions below. c.txt itself
  // stays readable, since it is the other operand in each case.
  ASSERT_EQ(run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()}).status, 0);
  fs::permissions(dir / "c.pag", fs::perms::none);
  fs::permissions(dir / "c.dir", fs::perms::none);
  struct Case {
    const char* operand;
    std::string err;
  };
  const Case cases[] = {
      {"locked.txt", kMe + "unable to open colour list \"locked.txt\" (error 13, Permission denied)\n"},
      {"shut/c.txt", kMe + "unable to open colour list \"shut/c.txt\" (error 13, Permission denied)\n"},
      {"c", kMe + "unable to open colour database \"c\" (error 13, Permission denied)\n"},
  };
  for (const Case& c : cases) {
    // Run directly instead of through diff(), because a user has to be set. The superuser passes
    // over permission bits, and under such an account the files would simply open.
    const RunResult r = run({TINTAB_DIFF_BIN, c.operand, "c.txt"}, {.cwd = dir.path(), .uid = permission_bound_user()});
    EXPECT_EQ(r.status, 2) << c.operand;
    EXPECT_EQ(r.out, "") << c.operand;
    EXPECT_EQ(r.err, c.err) << c.operand;
  }
  // Gives the folder its search permission back, without which its contents could not be deleted.
  fs::permissions(dir / "shut", fs::perms::owner_all);
}

// JSON and the release page carry names as UTF-8: a key that is not is
// reported and left out, the rest is written, and the status says it.
TEST(DiffRun, KeysThatAreNotUtf8AreReportedNotDropped) {
  ScratchDir dir;
  write_file(dir / "old.txt", "1 2 3 kept\n");
  // The byte e9 is an accented e in Latin-1. In UTF-8 it would have to start a longer sequence, so
  // with a newline after it the key is invalid.
  write_file(dir / "new.txt", "1 2 3 kept\n4 5 6 caf\xe9\n7 8 9 fine\n");
  for (const char* format : {"--format=json", "--format=html"}) {
    const RunResult r = diff(dir, {format, "old.txt", "new.txt"});
    EXPECT_EQ(r.status, 2) << format;
    // The message writes the bad byte as an escape, so it is plain text itself. The summary still
    // counts the record: 2 added, though only one of them is in the output.
    EXPECT_EQ(r.err, kMe + "record \"caf\\xe9\" cannot be shown: its key is not valid UTF-8\n" + kMe +
                         "2 added, 0 removed, 0 renamed, 0 recoloured, 0 respelled, 1 unchanged\n")
        << format;
    // The html page carries the same JSON objects as the json format, so one check serves both.
    EXPECT_NE(r.out.find(R"({"kind":"added","name":"fine","colour":"#070809"})"), std::string::npos) << format;
    EXPECT_EQ(r.out.find("caf"), std::string::npos) << format;
  }
}

// A record that no list line gives cannot be compared: trouble, not a difference.
TEST(DiffRun, RecordNoListGivesIsTrouble) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  write_file(dir / "odd.dir", "");
  write_file(dir / "odd.pag", "");
  // The record for a is good and equals the one in c.txt. The five characters stored for b are not
  // a value that tintab writes for a colour, and that one record is enough to end the comparison.
  write_records(dir / "odd", {{"a", value_bytes(1, 2, 3)}, {"b", "12345"}});
  const RunResult r = diff(dir, {"odd", "c.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // rfind() from position 0 tests whether the text starts with this. The reason after the colon is
  // left open.
  EXPECT_EQ(r.err.rfind(kMe + "record \"b\" in \"odd\" cannot be compared: ", 0), 0u) << r.err;
}

// Every record that tintab stores can be compared, a name too long for a
// list line to read back among them: the first piece of a longer line.
TEST(DiffRun, RecordsOfAnyLengthCompare) {
  ScratchDir dir;
  // "1 2 3 " takes 6 bytes and the name 505, which fills a piece of 511. "tail" falls into the
  // next piece and is not part of the stored name.
  const std::string name(505, 'n');
  write_file(dir / "long.txt", "1 2 3 " + name + "tail\n4 5 6 short\n");
  ASSERT_EQ(run({tintab_path(), "out", "long.txt"}, {.cwd = dir.path()}).status, 0);
  write_file(dir / "other.txt", "4 5 6 short\n");
  // The database is compared with itself and with its list, which must be cut in the same way for
  // the keys to agree. Standard error is not compared here, since the list also brings a notice
  // for its second piece.
  for (const char* other : {"long", "long.txt"}) {
    const RunResult same = diff(dir, {"long", other});
    EXPECT_EQ(same.status, 0) << other << same.err;
    EXPECT_EQ(same.out, "") << other;
  }
  const RunResult r = diff(dir, {"long", "other.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "- 1 2 3 " + name + "\n");
  EXPECT_EQ(r.err, kMe + "0 added, 1 removed, 0 renamed, 0 recoloured, 1 unchanged\n");
}

// A damaged database is trouble, in the words tintab-dump gives for it.
TEST(DiffRun, DamagedDatabaseGivesTheDumpsMessage) {
  ScratchDir dir;
  std::string list;
  for (int i = 0; i < 3000; ++i)
    list += std::to_string(i % 256) + " " + std::to_string(i / 256) + " 7 colour number " + std::to_string(i) + "\n";
  write_file(dir / "c.txt", list);
  ASSERT_EQ(run({tintab_path(), "out", "c.txt"}, {.cwd = dir.path()}).status, 0);
  // Only c.pag is cut, to 60 per cent of its size, while c.dir stays as it was and no longer fits
  // it.
  fs::resize_file(dir / "c.pag", file_size(dir / "c.pag") * 60 / 100);
  const RunResult dumped = run({tintab_dump_path(), "c"}, {.cwd = dir.path()});
  ASSERT_EQ(dumped.status, 1);
  // Takes off the path of tintab-dump, so that the rest can be put after the path of tintab-diff.
  // The check below makes sure that this rest is the message about damage before it serves as the
  // expected text.
  const std::string tail = dumped.err.substr(tintab_dump_path().size());
  ASSERT_EQ(tail.rfind(":  colour database \"c\" is damaged (", 0), 0u) << dumped.err;
  // The damaged database as the old side, as the new side and under --update. No differences may
  // be printed in any of them, even though part of the records could still be read.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"c", "c.txt"}, {"c.txt", "c"}, {"--update", "c", "c.txt"}}) {
    const RunResult r = diff(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(TINTAB_DIFF_BIN) + tail);
  }
}

}  // namespace
}  // namespace tintab::test
