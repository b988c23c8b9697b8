// command_line_test.cc - --help, --version and usage errors of the built
// commands, run as a user runs them, from one table of command lines.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tintab {
namespace {

using namespace test;

// Runs the built commands as child processes and compares exit status, standard output and
// standard error with expected text. The usage constants and version_of() supply the long texts,
// so the tables hold little more than what differs from case to case. Each test walks a table,
// hands the command line to run() and checks the RunResult; help_options() does the one piece of
// parsing, on the options part of --help. The tests share nothing they change, and those that need
// a working folder make their own ScratchDir, so they can run in any order.
std::string dump_bin() { return tintab_dump_path(); }
// The path serves twice: it is what run() starts, and it is the prefix of the expected error
// messages, so both must come from the same string.
std::string lint_bin() { return TINTAB_LINT_BIN; }
std::string diff_bin() { return TINTAB_DIFF_BIN; }
std::string sync_bin() { return TINTAB_SYNC_BIN; }
std::string serve_bin() { return TINTAB_SERVE_BIN; }
std::string import_bin() { return TINTAB_IMPORT_BIN; }

// Compared byte for byte, including the space before each newline. A new option has to be added
// here and also, in its place, to the option list of the --help test.
const std::string kDumpUsage =
    "Usage : tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] <base> [<name>...] \n"
    "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=<colour> [--count=<n>] "
    "<base> \n"
    "        tintab-dump  [--format=list|html|gpl|json|css|scss|tailwind|csv|ase] [--colour=always|never|auto] --near=- [--count=<n> | --unique] "
    "<base> < colours \n"
    "        tintab-dump  --salvage <base> \n";
// --no-<kind> stands for six options here; the --help test expects each of the six on a line of
// its own.
const std::string kLintUsage =
    "Usage : tintab-lint  [--format=text|json|github|sarif] [--distance=<d>] [--baseline=<old>] [--allow=<file>] [--max-findings=<n>] [--no-<kind>]... "
    "<list>... \n";
const std::string kDiffUsage = "Usage : tintab-diff  [--format=list|json|html] [--update] <old> <new> \n";
const std::string kSyncUsage = "Usage : tintab-sync  [--dry-run] [--replace-damaged] <list> \n";
const std::string kServeUsage = "Usage : tintab-serve  [--listen=<address>:<port>] [--quiet] <list or base>... \n";
const std::string kImportUsage =
    "Usage : tintab-import  [--format=auto|csv|json|gpl|hex-name|css|ase] [--verbose] <file>... \n";
// Expected on standard output with status 1, where the other commands' usage errors are expected
// on standard error. --help gets the builder this text alone, with no list of options, so it has
// no row in the --help test.
const std::string kBuilderUsage = "Usage : tintab  <outfile> <infile> \n";

std::string version_of(const std::string& command) {
  // The version macro must be a string literal, since it is joined to its neighbours by literal
  // concatenation. The command is given by its bare name, such as tintab-dump, not by the path it
  // was started with.
  return command + " (tintab) " TINTAB_PROJECT_VERSION "\n"
         "Copyright 2026 the tintab authors. MIT License: free to use, change and share; no warranty.\n";
}

// The options a command's --help lists, each as its line shows it, in order.
std::vector<std::string> help_options(const std::string& help, std::string* trouble) {
  std::vector<std::string> forms;
  // Two spaces, the option's form up to the first space, at least two more spaces, then a
  // description. "  --count=<n>  how many" would give "--count=<n>".
  const std::regex line("  (--[^ ]+)  +[^ ].*");
  // The heading with its two newlines is 10 characters, so the text starts at the first option's
  // line. The heading must be there: a failed find() gives npos, and npos + 10 wraps round to 9.
  // The caller asserts it before calling.
  std::istringstream lines(help.substr(help.find("\nOptions:\n") + 10));
  std::string text;
  // Reads to the end of the help, so a blank line or a wrapped description after the heading is
  // reported as trouble too.
  while (std::getline(lines, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      forms.push_back(m[1]);
    else
      *trouble += "not an option's line: [" + text + "]\n";
  }
  return forms;
}

// The usage is matched as a prefix and the rest is parsed, so a description can be reworded
// without touching this test, while an option added, dropped, renamed or moved fails it.
TEST(CommandLine, HelpGivesTheUsageAndALineForEveryOption) {
  struct Case {
    std::string bin, usage;
    // In the order --help shows them, as the vectors are compared element by element.
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {dump_bin(), kDumpUsage,
       {"--format=list|html|gpl|json|css|scss|tailwind|csv|ase", "--colour=always|never|auto", "--near=<colour>", "--count=<n>", "--unique",
        "--salvage", "--help", "--version"}},
      {lint_bin(), kLintUsage,
       {"--format=text|json|github|sarif", "--distance=<d>", "--baseline=<old>", "--allow=<file>", "--max-findings=<n>", "--no-byte-order-mark",
        "--no-look-alike", "--no-plural", "--no-stopword", "--no-word-order", "--no-same-colour", "--help", "--version"}},
      {diff_bin(), kDiffUsage, {"--format=list|json|html", "--update", "--help", "--version"}},
      {sync_bin(), kSyncUsage, {"--dry-run", "--replace-damaged", "--help", "--version"}},
      {serve_bin(), kServeUsage, {"--listen=<address>:<port>", "--quiet", "--help", "--version"}},
      {import_bin(), kImportUsage, {"--format=auto|csv|json|gpl|hex-name|css|ase", "--verbose", "--help", "--version"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    // --help answers before anything else is looked at, operands included.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "--bogus", "x", "y"}}) {
      std::vector<std::string> argv = {c.bin};
      argv.insert(argv.end(), args.begin(), args.end());
      const RunResult r = run(argv, {.cwd = dir.path()});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      // An assertion that stops the test, because help_options() relies on the heading being
      // present.
      ASSERT_TRUE(r.out.starts_with(c.usage + "\nOptions:\n")) << r.out;
      std::string trouble;
      EXPECT_EQ(help_options(r.out, &trouble), c.options);
      EXPECT_EQ(trouble, "");
    }
  }
}

// Usage errors have status 1 from tintab-dump, tintab-serve and the builder, and 2 from
// tintab-lint, tintab-diff and tintab-import.
TEST(CommandLine, VersionHelpAndUsageErrorsAnswerAsEachCommandDoes) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    // Both streams are compared whole, so an empty string here means that the command must write
    // nothing there.
    std::string out, err;
  };
  const std::string dump = dump_bin(), lint = lint_bin(), diff = diff_bin(), serve = serve_bin(), builder = tintab_path();
  const Case cases[] = {
      {{dump, "--version"}, 0, version_of("tintab-dump"), ""},
      {{lint, "--version"}, 0, version_of("tintab-lint"), ""},
      {{diff, "--version"}, 0, version_of("tintab-diff"), ""},
      {{sync_bin(), "--version"}, 0, version_of("tintab-sync"), ""},
      {{serve, "--version"}, 0, version_of("tintab-serve"), ""},
      {{import_bin(), "--version"}, 0, version_of("tintab-import"), ""},
      // tintab-import's usage errors have status 2, as an unreadable file has.
      {{import_bin()}, 2, "", kImportUsage},
      {{import_bin(), "--verbose=yes", "x.csv"}, 2, "", import_bin() + ":  unknown option \"--verbose=yes\"\n" + kImportUsage},
      {{import_bin(), "--format=csv", "--format=json", "x.csv"}, 2, "", import_bin() + ":  give --format once\n" + kImportUsage},
      // tintab-serve answers a usage error before it listens or loads anything.
      {{serve}, 1, "", kServeUsage},
      {{serve, "--listen=127.0.0.1", "colours"}, 1, "",
       serve + ":  bad address \"127.0.0.1\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or "
               "[::1]:8080\n" + kServeUsage},
      // The first of --help and --version wins; either ends the parse.
      {{dump, "--version", "--help"}, 0, version_of("tintab-dump"), ""},
      {{diff, "a", "--version", "--bogus"}, 0, version_of("tintab-diff"), ""},
      // An option met before them is still a usage error, answered as before.
      {{dump, "--bogus", "--version"}, 1, "", dump + ":  unknown option \"--bogus\"\n" + kDumpUsage},
      {{lint, "--bogus", "--help"}, 2, "", lint + ":  unknown option \"--bogus\"\n" + kLintUsage},
      {{diff, "--update=yes", "a", "b"}, 2, "", diff + ":  unknown option \"--update=yes\"\n" + kDiffUsage},
      // Only the whole word names them.
      {{dump, "--versions", "c"}, 1, "", dump + ":  unknown option \"--versions\"\n" + kDumpUsage},
      {{lint, "--help=all", "c.txt"}, 2, "", lint + ":  unknown option \"--help=all\"\n" + kLintUsage},
      {{dump, "--", "--version"}, 1, "", dump + ":  unable to open colour database \"--version\" (error 2, No such file or directory)\n"},
      // The builder takes two paths and no option.
      {{builder, "--version"}, 1, kBuilderUsage, ""},
      {{builder, "--help"}, 1, kBuilderUsage, ""},
  };
  // Nothing is put in this folder, so the row that passes "--version" as a name after "--" finds
  // no such database and gets error 2.
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep the arguments apart in a failure's trace, so one that holds spaces still reads
    // as a single word.
    for (const std::string& a : c.argv) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const RunResult r = run(c.argv, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The messages a newcomer meets first: each says what went wrong and what
// to write instead, on stderr, with the system's reason for a failed open.
TEST(CommandLine, MessagesSayWhatToWriteInstead) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out, err;
    bool as_other_user = false;  // so that file permissions bind
  };
  const std::string dump = dump_bin(), lint = lint_bin(), diff = diff_bin(), sync = sync_bin(), builder = tintab_path();
  const std::string d = dump + ":  ", l = lint + ":  ", s = sync + ":  ";
  const std::string no_file = " (error 2, No such file or directory)";
  const std::string denied = " (error 13, Permission denied)";
  // Begins with the quote that closes the option's name. "\"--count" + space + "--count=3\n"
  // reads: "--count" takes its value after "=", in one word: write --count=3.
  const std::string space = "\" takes its value after \"=\", in one word: write ";
  // The suggested command line must work when pasted into a shell, hence the single quotes round
  // rgb(1, 2, 3); with no next word to take as the value, the placeholder <n> is shown.
  const Case cases[] = {
      // Usage errors go to stderr, so that `tintab-dump --format=JSON c > out.json` leaves no usage in the file.
      {{dump}, 1, "", kDumpUsage},
      {{dump, "--format=JSON", "colours"}, 1, "", d + "bad format \"JSON\" for --format: give list, html, gpl, json, css, scss, tailwind, csv or ase\n" + kDumpUsage},
      {{sync, "--dry-run=yes", "colours.txt"}, 1, "", s + "unknown option \"--dry-run=yes\"\n" + kSyncUsage},
      // The builder keeps its usage where it always wrote it.
      {{builder}, 1, kBuilderUsage, ""},
      // A known option with its value in the next word.
      {{dump, "--near=#abc", "--count", "3", "colours"}, 1, "", d + "\"--count" + space + "--count=3\n" + kDumpUsage},
      {{dump, "--near", "#abc", "colours"}, 1, "", d + "\"--near" + space + "--near=#abc\n" + kDumpUsage},
      {{dump, "--near", "rgb(1, 2, 3)", "colours"}, 1, "", d + "\"--near" + space + "--near='rgb(1, 2, 3)'\n" + kDumpUsage},
      {{dump, "--format", "json", "colours"}, 1, "", d + "\"--format" + space + "--format=json\n" + kDumpUsage},
      {{dump, "--color", "never", "colours"}, 1, "", d + "\"--color" + space + "--color=never\n" + kDumpUsage},
      {{dump, "colours", "--count"}, 1, "", d + "\"--count" + space + "--count=<n>\n" + kDumpUsage},
      {{lint, "--distance", "2", "colours.txt"}, 2, "", l + "\"--distance" + space + "--distance=2\n" + kLintUsage},
      {{diff, "--format", "json", "a", "b"}, 2, "", diff + ":  \"--format" + space + "--format=json\n" + kDiffUsage},
      // A file of a database for its base name.
      {{dump, "colours.txt"}, 1, "", d + "unable to open colour database \"colours.txt\"" + no_file + "; give its base name, \"colours\", without \".txt\"\n"},
      {{dump, "colours.dir"}, 1, "", d + "unable to open colour database \"colours.dir\"" + no_file + "; give its base name, \"colours\", without \".dir\"\n"},
      {{dump, "colours.pag"}, 1, "", d + "unable to open colour database \"colours.pag\"" + no_file + "; give its base name, \"colours\", without \".pag\"\n"},
      {{dump, "gone.txt"}, 1, "", d + "unable to open colour database \"gone.txt\"" + no_file + "\n"},
      // A failed open gives the system's reason.
      {{dump, "locked"}, 1, "", d + "unable to open colour database \"locked\"" + denied + "\n", true},
      {{sync, "locked.txt"}, 1, "", s + "unable to open colour list \"locked.txt\"" + denied + "\n", true},
      {{sync, "gone.txt"}, 1, "", s + "unable to open colour list \"gone.txt\"" + no_file + "\n"},
      {{sync, "colours"}, 1, "", s + "colour list name \"colours\" has no \".txt\"\n"},
  };
  ScratchDir dir;
  write_file(dir / "colours.txt", "1 2 3 Moss\n");
  // The database takes its name from the list, giving colours.dir and colours.pag. The rows that
  // expect the base name as a hint name files of this database; gone.txt belongs to none and gets
  // the plain message.
  ASSERT_EQ(run({builder, "out", "colours.txt"}, {.cwd = dir.path()}).status, 0);
  write_file(dir / "locked.txt", "1 2 3 Moss\n");
  ASSERT_EQ(run({builder, "out", "locked.txt"}, {.cwd = dir.path()}).status, 0);
  // Done after the build, which has to read the list and write the other two files. The list is
  // closed for the tintab-sync and tintab-lint checks, the database files for tintab-dump.
  for (const char* name : {"locked.txt", "locked.dir", "locked.pag"}) ::chmod((dir / name).c_str(), 0);
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.argv) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    // Made afresh for each case, so that a uid set for one row does not carry over to the next.
    RunOptions options{.cwd = dir.path()};
    // Root opens a file whatever its mode, so without another user the locked rows would not be
    // refused when the tests run as root.
    if (c.as_other_user) options.uid = permission_bound_user();
    const RunResult r = run(c.argv, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Lint's own line of counts follows the reason.
  const RunResult r = run({lint, "locked.txt"}, {.cwd = dir.path(), .uid = permission_bound_user()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with(l + "unable to open colour list \"locked.txt\"" + denied + "\n")) << r.err;
}

// A --help or --version that cannot be written is a failure, with the
// status of each command's trouble.
TEST(CommandLine, AnUnwrittenAnswerFails) {
  // The same statuses as these commands give for a usage error in the tables above.
  const struct {
    std::string bin;
    int status;
  } cases[] = {{dump_bin(), 1}, {lint_bin(), 2}, {diff_bin(), 2}, {sync_bin(), 1}, {serve_bin(), 1}, {import_bin(), 2}};
  for (const auto& c : cases)
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(c.bin + " " + option);
      // /dev/full refuses every write with error 28. The words after the script become $0 and $1,
      // so the path needs no quoting inside it, and exec puts the command in the shell's place, so
      // the status is its own. Only standard output is redirected, which leaves the message to be
      // captured. A command that buffers its output may meet the error only when it flushes, so
      // the flush has to be checked as well.
      const RunResult r = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", c.bin, option});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.bin + ":  error writing output (error 28, No space left on device)\n");
    }
}

}  // namespace
}  // namespace tintab
