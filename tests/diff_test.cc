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

DiffRecord rec(const std::string& key, int r, int g, int b) {
  return {key, {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)}};
}

std::string lines_of(const DiffResult& result) {
  std::string out;
  for (const Difference& d : result.differences) out += difference_line(d);
  return out;
}

TEST(RecordDiff, EveryKindOfLineFromATable) {
  struct Case {
    const char* what;
    std::vector<DiffRecord> old_records, new_records;
    bool update;
    std::string lines;
    std::string summary;
  };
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
    const DiffResult result = diff_records(c.old_records, c.new_records, c.update);
    EXPECT_EQ(lines_of(result), c.lines) << c.what;
    EXPECT_EQ(diff_summary(result.counts), c.summary) << c.what;
  }
}

TEST(DiffOutput, JsonObjectsOfEveryKind) {
  const DiffResult result = diff_records({rec("gone", 1, 2, 3), rec("moss", 93, 132, 58), rec("old", 9, 9, 9)},
                                         {rec("moss", 110, 146, 71), rec("new", 9, 9, 9), rec("q\"\x01", 255, 0, 16)},
                                         false);
  std::vector<std::string> objects;
  for (const Difference& d : result.differences) objects.push_back(difference_json(d));
  EXPECT_EQ(objects, (std::vector<std::string>{
                         R"({"kind":"removed","name":"gone","colour":"#010203"})",
                         R"({"kind":"recoloured","name":"moss","colour":"#6e9247","old_colour":"#5d843a","difference":5.43})",
                         R"({"kind":"renamed","name":"new","old_name":"old","colour":"#090909"})",
                         R"({"kind":"added","name":"q\"\u0001","colour":"#ff0010"})",
                     }));
}

TEST(DiffOperand, TheRuleFromATable) {
  struct Case {
    bool regular, dir, pag;
    OperandKind kind;
  };
  const Case cases[] = {
      {true, false, false, OperandKind::list},      {true, true, false, OperandKind::list},
      {true, false, true, OperandKind::list},       {true, true, true, OperandKind::ambiguous},
      {false, true, true, OperandKind::database},   {false, true, false, OperandKind::neither},
      {false, false, true, OperandKind::neither},   {false, false, false, OperandKind::neither},
  };
  for (const Case& c : cases)
    EXPECT_EQ(operand_kind(c.regular, c.dir, c.pag), c.kind) << c.regular << c.dir << c.pag;
}

TEST(DiffArguments, TableOfCommandLines) {
  using O = ParsedDiff::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    DiffFormat format;
    bool update;
    std::string error;
  };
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
      {{"--format=html", "a", "b"}, O::error, DiffFormat::list, false, "bad format \"html\" for --format: give list or json"},
      {{"--salvage", "a", "b"}, O::error, DiffFormat::list, false, "unknown option \"--salvage\""},
  };
  for (const Case& c : cases) {
    const ParsedDiff p = parse_diff_arguments(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.outcome, c.outcome) << what;
    EXPECT_EQ(p.error, c.error) << what;
    if (c.outcome == O::run) {
      EXPECT_EQ(p.request.format, c.format) << what;
      EXPECT_EQ(p.request.update, c.update) << what;
      EXPECT_EQ(p.request.old_operand, c.args[c.args.size() - 2]) << what;
      EXPECT_EQ(p.request.new_operand, c.args.back()) << what;
    }
  }
}

RunResult diff(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TINTAB_DIFF_BIN);
  return run(args, {.cwd = dir.path()});
}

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
const char kNewList[] =
    "214 59 43 Ember\n"
    "110 146 71 moss\n"
    "20 34 71 night harbour\n"
    "52 92 150 ink well\n"
    "250 236 173 Morning Butter\n";
const char kChanges[] =
    "> 214 59 43 ember\tfrom kiln ember\n"
    "+ 250 236 173 morning butter\n"
    "~ 110 146 71 moss\tfrom 93 132 58 dE00 5.43\n"
    "- 9 9 9 soot\n";
const char kBack[] =
    "> 214 59 43 kiln ember\tfrom ember\n"
    "- 250 236 173 morning butter\n"
    "~ 93 132 58 moss\tfrom 110 146 71 dE00 5.43\n"
    "+ 9 9 9 soot\n";

TEST(DiffRun, ListsAndDatabasesEitherWay) {
  ScratchDir dir;
  write_file(dir / "old.txt", kOldList);
  write_file(dir / "new.txt", kNewList);
  ASSERT_EQ(run({tintab_path(), "out", "old.txt"}, {.cwd = dir.path()}).status, 0);
  ASSERT_EQ(run({tintab_path(), "out", "new.txt"}, {.cwd = dir.path()}).status, 0);
  const std::string summary = kMe + "1 added, 1 removed, 1 renamed, 1 recoloured, 2 unchanged\n";
  struct Case {
    const char* old_operand;
    const char* new_operand;
    const char* out;
  };
  const Case cases[] = {
      {"old.txt", "new.txt", kChanges}, {"old", "new.txt", kChanges}, {"old.txt", "new", kChanges},
      {"old", "new", kChanges},         {"new", "old.txt", kBack},    {"new.txt", "old", kBack},
  };
  for (const Case& c : cases) {
    const RunResult r = diff(dir, {c.old_operand, c.new_operand});
    EXPECT_EQ(r.status, 1) << c.old_operand << " " << c.new_operand;
    EXPECT_EQ(r.out, c.out) << c.old_operand << " " << c.new_operand;
    EXPECT_EQ(r.err, summary) << c.old_operand << " " << c.new_operand;
  }
  for (const char* same : {"old", "old.txt"}) {
    const RunResult r = diff(dir, {"old.txt", same});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kMe + "0 added, 0 removed, 0 renamed, 0 recoloured, 5 unchanged\n");
  }
  const RunResult json = diff(dir, {"--format=json", "old", "new"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "[\n"
            R"({"kind":"renamed","name":"ember","old_name":"kiln ember","colour":"#d63b2b"},)" "\n"
            R"({"kind":"added","name":"morning butter","colour":"#faecad"},)" "\n"
            R"({"kind":"recoloured","name":"moss","colour":"#6e9247","old_colour":"#5d843a","difference":5.43},)" "\n"
            R"({"kind":"removed","name":"soot","colour":"#090909"})" "\n"
            "]\n");
  const RunResult none = diff(dir, {"--format=json", "old", "old"});
  EXPECT_EQ(none.status, 0);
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
  EXPECT_EQ(update.err, kMe + "2 added, 0 removed, 0 renamed, 1 recoloured, 4 unchanged\n");

  fs::create_directory(dir / "copy");
  fs::copy_file(dir / "old.dir", dir / "copy/new.dir");
  fs::copy_file(dir / "old.pag", dir / "copy/new.pag");
  fs::copy_file(dir / "old.dir", dir / "before.dir");
  fs::copy_file(dir / "old.pag", dir / "before.pag");
  fs::copy_file(dir / "new.txt", dir / "copy/new.txt");
  ASSERT_EQ(run({tintab_path(), "out", "copy/new.txt"}, {.cwd = dir.path()}).status, 0);
  const RunResult real = diff(dir, {"before", "copy/new"});
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(real.out, update.out);
  EXPECT_EQ(real.err, update.err);

  const RunResult again = diff(dir, {"--update", "copy/new", "new.txt"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST(DiffRun, TroubleIsStatusTwo) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  write_file(dir / "both", "1 2 3 a\n");
  write_file(dir / "both.dir", "");
  write_file(dir / "both.pag", "");
  write_file(dir / "half.dir", "");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"c.txt", "nothing"},
       kMe + "\"nothing\" is neither a readable colour list nor a database (\"nothing.dir\" and \"nothing.pag\" are not both there)\n"},
      {{"half", "c.txt"},
       kMe + "\"half\" is neither a readable colour list nor a database (\"half.dir\" and \"half.pag\" are not both there)\n"},
      {{"both", "c.txt"},
       kMe + "\"both\" is ambiguous: it is a colour list, and \"both.dir\" and \"both.pag\" make it a database too; rename "
             "the list\n"},
      {{"c.txt", "."}, kMe + "\".\" is neither a readable colour list nor a database (\"..dir\" and \"..pag\" are not both there)\n"},
      {{"c.txt"}, kMe + "give two operands, the old and the new\nUsage : tintab-diff  [--format=list|json] [--update] <old> <new> \n"},
      {{}, "Usage : tintab-diff  [--format=list|json] [--update] <old> <new> \n"},
  };
  for (const Case& c : cases) {
    const RunResult r = diff(dir, c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A record that no list line gives cannot be compared: trouble, not a difference.
TEST(DiffRun, RecordNoListGivesIsTrouble) {
  ScratchDir dir;
  write_file(dir / "c.txt", "1 2 3 a\n");
  write_file(dir / "odd.dir", "");
  write_file(dir / "odd.pag", "");
  write_records(dir / "odd", {{"a", value_bytes(1, 2, 3)}, {"b", "12345"}});
  const RunResult r = diff(dir, {"odd", "c.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(kMe + "record \"b\" in \"odd\" cannot be compared: ", 0), 0u) << r.err;
}

// Every record that tintab stores can be compared, a name too long for a
// list line to read back among them: the first piece of a longer line.
TEST(DiffRun, RecordsOfAnyLengthCompare) {
  ScratchDir dir;
  const std::string name(505, 'n');
  write_file(dir / "long.txt", "1 2 3 " + name + "tail\n4 5 6 short\n");
  ASSERT_EQ(run({tintab_path(), "out", "long.txt"}, {.cwd = dir.path()}).status, 0);
  write_file(dir / "other.txt", "4 5 6 short\n");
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
  fs::resize_file(dir / "c.pag", file_size(dir / "c.pag") * 60 / 100);
  const RunResult dumped = run({tintab_dump_path(), "c"}, {.cwd = dir.path()});
  ASSERT_EQ(dumped.status, 1);
  const std::string tail = dumped.err.substr(tintab_dump_path().size());
  ASSERT_EQ(tail.rfind(":  colour database \"c\" is damaged (", 0), 0u) << dumped.err;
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
