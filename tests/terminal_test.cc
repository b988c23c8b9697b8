// terminal_test.cc - no command puts a raw control on a terminal: every
// command, run over a table of hostile names on a pseudo-terminal (stdout
// and stderr both), shows each name escaped; the same runs sent to pipes
// keep the names' bytes, so that a dump still rebuilds the database.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"
#include "utf8_text.h"

namespace tintab::test {
namespace {

// Names that a terminal or a text view would act on, each lower case, so
// that its key is its own bytes.
struct HostileName {
  const char* what;
  std::string name;
};

const std::vector<HostileName>& hostile_names() {
  static const std::vector<HostileName> names = {
      {"an OSC that sets the window title", "title\x1b]0;pwned\x07x"},
      {"a CSI that clears the screen", "clear\x1b[2j\x1b[hx"},
      {"BEL", "bel\x07l"},
      {"BS over the name", "back\b\b\b\bxxxx"},
      {"CR over the name", "carriage\rreturn"},
      {"DEL", "del\x7f" "ete"},
      {"the C1 CSI as a raw byte", "csi\x9b" "31mraw"},
      {"the C1 CSI as UTF-8", "csi\xc2\x9b" "31mutf"},
      {"the C1 OSC as UTF-8", "osc\xc2\x9d" "0;pwned\xc2\x9c"},
      {"U+202E, the right-to-left override", "rlo\xe2\x80\xae" "txt.exe"},
      {"U+2066, a left-to-right isolate", "lri\xe2\x81\xa6" "x\xe2\x81\xa9"},
  };
  return names;
}

// Where the first thing a terminal acts on is in `shown`, or npos: a C0
// control but tab and newline, DEL, a raw byte 0x80 to 0x9f that is no part
// of a UTF-8 sequence, or a C1 or bidi control in UTF-8. The terminal's own
// CR before each newline is not counted; with `painted`, neither are the
// colour swatches' SGR sequences.
std::size_t first_raw_control(std::string shown, bool painted) {
  shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
  if (painted) shown = std::regex_replace(shown, std::regex("\x1b\\[[0-9;]*m"), "");
  for (std::size_t at = 0; at < shown.size();) {
    const auto u = static_cast<unsigned char>(shown[at]);
    if (u < 0x80) {
      if ((u < 0x20 && u != '\t' && u != '\n') || u == 0x7f) return at;
      ++at;
      continue;
    }
    const std::size_t n = utf8_sequence_length(shown, at);
    if (n == 0) {
      if (u <= 0x9f) return at;
      ++at;
      continue;
    }
    const auto b1 = static_cast<unsigned char>(shown[at + 1]);
    const auto b2 = n > 2 ? static_cast<unsigned char>(shown[at + 2]) : 0;
    const bool c1 = u == 0xc2 && b1 <= 0x9f;
    const bool bidi = u == 0xe2 && ((b1 == 0x80 && b2 >= 0xaa && b2 <= 0xae) || (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9));
    if (c1 || bidi) return at;
    at += n;
  }
  return std::string::npos;
}

TEST(TerminalOutput, TheCheckFindsEachRawControl) {
  for (const HostileName& h : hostile_names())
    EXPECT_NE(first_raw_control("shown: " + h.name + "\n", false), std::string::npos) << h.what;
  EXPECT_EQ(first_raw_control("12 34 56\tplain caf\xc3\xa9 \xe2\x80\x94 \xc2\xa0\r\n", false), std::string::npos);
  EXPECT_EQ(first_raw_control("\x1b[48;5;196m  \x1b[0m 255 0 0 red\r\n", true), std::string::npos);
}

struct Command {
  const char* what;
  std::string program;
  std::vector<std::string> args;
  bool painted = false;  // its lines start with colour swatches
  // The bytes that its piped stdout and stderr must hold for a name, as the
  // name has them; empty where the output escapes on any stream.
  std::function<std::string(const std::string& name, int index)> piped;
};

std::string list_line(const std::string& name, int i) {
  return std::to_string(10 + 20 * i) + " 7 9 " + name + "\n";
}

// A-Z for a-z, as a list that spells its names anew in capitals has them.
std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::vector<Command> commands() {
  const std::string dump = tintab_dump_path(), lint = TINTAB_LINT_BIN, diff = TINTAB_DIFF_BIN, sync = TINTAB_SYNC_BIN;
  const auto none = [](const std::string&, int) { return std::string(); };
  return {
      {"tintab's line messages", tintab_path(), {"out", "hostile.txt"}, false,
       [](const std::string& name, int) { return "value for " + name + " out of range\n"; }},
      {"tintab-dump", dump, {"hostile"}, false, list_line},
      {"tintab-dump with swatches", dump, {"--colour=always", "hostile"}, true, none},
      {"tintab-dump --near", dump, {"--near=#000000", "--count=50", "hostile"}, false,
       [](const std::string& name, int i) { return std::string("\t").append(list_line(name, i)); }},
      {"tintab-dump --salvage", dump, {"--salvage", "hostile"}, false, list_line},
      {"tintab-dump --format=json", dump, {"--format=json", "hostile"}, false, none},
      {"tintab-dump --format=gpl", dump, {"--format=gpl", "hostile"}, false, none},
      {"tintab-dump --format=html", dump, {"--format=html", "hostile"}, false, none},
      {"tintab-dump --format=csv", dump, {"--format=csv", "hostile"}, false, none},
      // The CSV above, read back: every name but the one with a CR (refused) as its list line.
      {"tintab-import", TINTAB_IMPORT_BIN, {"hostile.csv"}, false,
       [](const std::string& name, int i) {
         return name.find('\r') == std::string::npos ? list_line(name, i) : std::string();
       }},
      {"tintab-lint", lint, {"--distance=0", "hostile.txt"}, false, none},
      {"tintab-diff of lists", diff, {"empty.txt", "hostile.txt"}, false,
       [](const std::string& name, int i) { return std::string("+ ").append(list_line(name, i)); }},
      {"tintab-diff, renamed", diff, {"hostile", "renamed.txt"}, false,
       [](const std::string& name, int) { return "\tfrom " + name + "\n"; }},
      {"tintab-diff --format=json", diff, {"--format=json", "hostile.txt", "renamed.txt"}, false, none},
      {"tintab-diff, respelled", diff, {"hostile.txt", "respelled.txt"}, false,
       [](const std::string& name, int) {
         return upper_case(name) != name ? "\tfrom " + name + "\n" : std::string();
       }},
      {"tintab-diff --format=html", diff, {"--format=html", "hostile.txt", "respelled.txt"}, false, none},
      {"tintab-sync --dry-run", sync, {"--dry-run", "synced.txt"}, false,
       [](const std::string& name, int i) { return std::string("+ ").append(list_line(name, i)); }},
      {"tintab-sync's line messages", sync, {"--dry-run", "synced.txt"}, false,
       [](const std::string& name, int) { return "value for " + name + " out of range\n"; }},
  };
}

// The commands that echo one name given on the command line, or a path.
std::vector<Command> commands_for(const std::string& name) {
  const std::string dump = tintab_dump_path(), lint = TINTAB_LINT_BIN, diff = TINTAB_DIFF_BIN;
  const auto none = [](const std::string&, int) { return std::string(); };
  const auto echoed = [](const std::string& n, int) { return "unable to open colour list \"" + n + ".txt\""; };
  return {
      {"tintab-dump NAME", dump, {"hostile", name}, false, list_line},
      {"tintab-dump of a missing NAME", dump, {"hostile", name + "zz"}, false, none},
      {"tintab-dump of a missing database", dump, {name}, false, none},
      {"tintab of a missing list", tintab_path(), {"out", name + ".txt"}, false, echoed},
      {"tintab-lint of a list named so", lint, {name + "-list.txt"}, false,
       [](const std::string& n, int) { return n + "-list.txt:2: "; }},
      {"tintab-lint of a missing list", lint, {name + ".txt"}, false, none},
      {"tintab-diff of a missing operand", diff, {name + ".txt", "hostile.txt"}, false, none},
      {"tintab-sync of a missing list", TINTAB_SYNC_BIN, {name + ".txt"}, false, none},
  };
}

// Runs a command in `dir` on a terminal and with pipes, and checks both;
// the piped run for the names at `indexes`.
void check(const ScratchDir& dir, const Command& c, const std::string& what, const std::vector<std::size_t>& indexes) {
  std::vector<std::string> argv{c.program};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const std::vector<std::string> env =
      c.painted ? std::vector<std::string>{"TERM=xterm-256color", "NO_COLOR="} : std::vector<std::string>{"NO_COLOR=1"};
  const RunResult shown = run(argv, {.cwd = dir.path(), .env = env, .stdout_tty = true, .stderr_tty = true});
  EXPECT_FALSE(shown.out.empty()) << what;
  const std::size_t at = first_raw_control(shown.out, c.painted);
  EXPECT_EQ(at, std::string::npos) << what << ": a raw control on the terminal in\n"
                                   << escape_for_message(shown.out.substr(at == std::string::npos ? 0 : at, 200));

  const RunResult piped = run(argv, {.cwd = dir.path(), .env = env});
  EXPECT_EQ(piped.status, shown.status) << what;
  const std::vector<HostileName>& names = hostile_names();
  for (const std::size_t i : indexes) {
    const std::string bytes = c.piped(names[i].name, static_cast<int>(i));
    if (bytes.empty()) continue;
    EXPECT_NE((piped.out + piped.err).find(bytes), std::string::npos)
        << what << ", " << names[i].what << ": piped, its bytes are not kept";
  }
}

TEST(TerminalOutput, NoCommandWritesARawControlToATerminal) {
  ScratchDir dir;
  const std::vector<HostileName>& names = hostile_names();
  std::string list, renamed, respelled;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += list_line(names[i].name, static_cast<int>(i)) + "300 0 0 " + names[i].name + "\n";
    renamed += std::to_string(10 + 20 * i) + " 7 9 plain " + std::to_string(i) + "\n";
    respelled += list_line(upper_case(names[i].name), static_cast<int>(i));
  }
  write_file(dir / "hostile.txt", list);
  write_file(dir / "renamed.txt", renamed);
  write_file(dir / "respelled.txt", respelled);
  write_file(dir / "empty.txt", "");
  write_file(dir / "synced.txt", list);
  for (const HostileName& h : names) write_file(dir / (h.name + "-list.txt"), "1 2 3 x\n1 2 3 X\n");
  ASSERT_EQ(run({tintab_path(), "out", "hostile.txt"}, {.cwd = dir.path()}).status, 0);
  // The piped dump rebuilds the very same records.
  const RunResult dumped = run({tintab_dump_path(), "hostile"}, {.cwd = dir.path()});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  write_file(dir / "again.txt", dumped.out);
  write_file(dir / "hostile.csv", run({tintab_dump_path(), "--format=csv", "hostile"}, {.cwd = dir.path()}).out);
  ASSERT_EQ(run({tintab_path(), "out", "again.txt"}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(read_records(dir / "again"), read_records(dir / "hostile"));
  EXPECT_EQ(read_records(dir / "hostile").size(), names.size());

  std::vector<std::size_t> every(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) every[i] = i;
  for (const Command& c : commands()) check(dir, c, c.what, every);
  for (std::size_t i = 0; i < names.size(); ++i)
    for (const Command& c : commands_for(names[i].name)) check(dir, c, std::string(c.what) + ", " + names[i].what, {i});
}

}  // namespace
}  // namespace tintab::test
