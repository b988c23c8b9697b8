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

std::string dump_bin() { return tintab_dump_path(); }
std::string lint_bin() { return TINTAB_LINT_BIN; }
std::string diff_bin() { return TINTAB_DIFF_BIN; }
std::string serve_bin() { return TINTAB_SERVE_BIN; }

const std::string kDumpUsage =
    "Usage : tintab-dump  [--format=list|html|gpl|json] [--colour=always|never|auto] <base> [<name>...] \n"
    "        tintab-dump  [--format=list|html|gpl|json] [--colour=always|never|auto] --near=<colour> [--count=<n>] "
    "<base> \n"
    "        tintab-dump  [--format=list|html|gpl|json] [--colour=always|never|auto] --near=- [--count=<n> | --unique] "
    "<base> < colours \n"
    "        tintab-dump  --salvage <base> \n";
const std::string kLintUsage =
    "Usage : tintab-lint  [--distance=<d>] [--baseline=<old>] [--allow=<file>] [--max-findings=<n>] [--no-<kind>]... "
    "<list>... \n";
const std::string kDiffUsage = "Usage : tintab-diff  [--format=list|json|html] [--update] <old> <new> \n";
const std::string kServeUsage = "Usage : tintab-serve  [--listen=<address>:<port>] [--quiet] <base>... \n";
const std::string kBuilderUsage = "Usage : tintab  <outfile> <infile> \n";

std::string version_of(const std::string& command) {
  return command + " (tintab) " TINTAB_PROJECT_VERSION "\n"
         "Copyright 2026 the tintab authors. MIT License: free to use, change and share; no warranty.\n";
}

// The options a command's --help lists, each as its line shows it, in order.
std::vector<std::string> help_options(const std::string& help, std::string* trouble) {
  std::vector<std::string> forms;
  const std::regex line("  (--[^ ]+)  +[^ ].*");
  std::istringstream lines(help.substr(help.find("\nOptions:\n") + 10));
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      forms.push_back(m[1]);
    else
      *trouble += "not an option's line: [" + text + "]\n";
  }
  return forms;
}

TEST(CommandLine, HelpGivesTheUsageAndALineForEveryOption) {
  struct Case {
    std::string bin, usage;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {dump_bin(), kDumpUsage,
       {"--format=list|html|gpl|json", "--colour=always|never|auto", "--near=<colour>", "--count=<n>", "--unique",
        "--salvage", "--help", "--version"}},
      {lint_bin(), kLintUsage,
       {"--distance=<d>", "--baseline=<old>", "--allow=<file>", "--max-findings=<n>", "--no-byte-order-mark",
        "--no-look-alike", "--no-plural", "--no-stopword", "--no-word-order", "--no-same-colour", "--help", "--version"}},
      {diff_bin(), kDiffUsage, {"--format=list|json|html", "--update", "--help", "--version"}},
      {serve_bin(), kServeUsage, {"--listen=<address>:<port>", "--quiet", "--help", "--version"}},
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
      ASSERT_TRUE(r.out.starts_with(c.usage + "\nOptions:\n")) << r.out;
      std::string trouble;
      EXPECT_EQ(help_options(r.out, &trouble), c.options);
      EXPECT_EQ(trouble, "");
    }
  }
}

TEST(CommandLine, VersionHelpAndUsageErrorsAnswerAsEachCommandDoes) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out, err;
  };
  const std::string dump = dump_bin(), lint = lint_bin(), diff = diff_bin(), serve = serve_bin(), builder = tintab_path();
  const Case cases[] = {
      {{dump, "--version"}, 0, version_of("tintab-dump"), ""},
      {{lint, "--version"}, 0, version_of("tintab-lint"), ""},
      {{diff, "--version"}, 0, version_of("tintab-diff"), ""},
      {{serve, "--version"}, 0, version_of("tintab-serve"), ""},
      // tintab-serve answers a usage error before it listens or loads anything.
      {{serve}, 1, "", kServeUsage},
      {{serve, "--listen=127.0.0.1", "colours"}, 1, "",
       serve + ":  bad address \"127.0.0.1\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or "
               "[::1]:8080\n" + kServeUsage},
      // The first of --help and --version wins; either ends the parse.
      {{dump, "--version", "--help"}, 0, version_of("tintab-dump"), ""},
      {{diff, "a", "--version", "--bogus"}, 0, version_of("tintab-diff"), ""},
      // An option met before them is still a usage error, answered as before.
      {{dump, "--bogus", "--version"}, 1, kDumpUsage, dump + ":  unknown option \"--bogus\"\n"},
      {{lint, "--bogus", "--help"}, 2, "", lint + ":  unknown option \"--bogus\"\n" + kLintUsage},
      {{diff, "--update=yes", "a", "b"}, 2, "", diff + ":  unknown option \"--update=yes\"\n" + kDiffUsage},
      // Only the whole word names them.
      {{dump, "--versions", "c"}, 1, kDumpUsage, dump + ":  unknown option \"--versions\"\n"},
      {{lint, "--help=all", "c.txt"}, 2, "", lint + ":  unknown option \"--help=all\"\n" + kLintUsage},
      {{dump, "--", "--version"}, 1, "", dump + ":  unable to open colour database \"--version\" (error 2, No such file or directory)\n"},
      // The builder takes two paths and no option.
      {{builder, "--version"}, 1, kBuilderUsage, ""},
      {{builder, "--help"}, 1, kBuilderUsage, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.argv) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const RunResult r = run(c.argv, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A --help or --version that cannot be written is a failure, with the
// status of each command's trouble.
TEST(CommandLine, AnUnwrittenAnswerFails) {
  const struct {
    std::string bin;
    int status;
  } cases[] = {{dump_bin(), 1}, {lint_bin(), 2}, {diff_bin(), 2}};
  for (const auto& c : cases)
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(c.bin + " " + option);
      const RunResult r = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", c.bin, option});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.bin + ":  error writing output (error 28, No space left on device)\n");
    }
}

}  // namespace
}  // namespace tintab
