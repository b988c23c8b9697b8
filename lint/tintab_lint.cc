// tintab_lint.cc - the run of tintab-lint over each list named.
//
//   tintab-lint [--format=F] [--distance=D] [--baseline=OLD] [--allow=FILE] [--max-findings=N] [--no-KIND]... LIST...
//
// Reads each list with the builder's reader, in the pieces tintab reads, and
// prints each finding as "LIST:LINE: message" (or in the --format asked
// for), in line order, as it is found; then one line of counts on stderr. Status: 0 nothing reported,
// 1 something reported, 2 trouble (a list, the baseline or the allowed
// pairs that cannot be read, a failed write, a usage error).
#include "tintab_lint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour_db.h"
#include "colour_list_reader.h"
#include "command_line.h"
#include "damage_message.h"
#include "error_text.h"
#include "finding_formats.h"
#include "lint_request.h"
#include "operand_kind.h"
#include "list_line.h"
#include "list_lint.h"
#include "utf8_text.h"

namespace tintab {
namespace {

struct Tally {
  std::array<std::uint64_t, kFindingKinds> counts{};
  std::uint64_t findings = 0;
  std::size_t lists = 0;     // lists opened and checked
  std::size_t unopened = 0;  // lists that could not be opened
  bool trouble = false;
  // Where --max-findings stopped the run, when it did.
  bool stopped = false;
  std::string stopped_in;
  std::int64_t stopped_after = 0;
  std::size_t lists_left = 0;
};

std::string failure(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + quoted_for_message(path) + " (error " + std::to_string(err) + ", " + errno_text(err) + ")";
}

void say(const char* program, const std::string& message) { std::fprintf(stderr, "%s:  %s\n", program, message.c_str()); }

// Lints one list, printing its findings; false when it could not be read whole.
bool lint_one(const char* program, const std::string& path, const LintSettings& settings, std::uint64_t most,
              FindingWriter* writer, bool raw_path, Tally* tally) {
  ColourListReader list;
  if (!list.open(path.c_str())) {
    const int err = errno;
    ++tally->unopened;
    say(program, failure("unable to open colour list", path, err));
    return false;
  }
  ++tally->lists;
  ListLinter linter(settings);
  std::string_view piece;
  while (list.next(&piece)) linter.piece(piece);
  const int err = list.error();
  // The messages escape the names they quote; the path is escaped on a
  // terminal, but for JSON and SARIF, whose strings escape it in their own
  // ways (GitHub's commands escape only their separators).
  const std::string shown_path = raw_path ? path : text_for_stream(path, is_terminal(stdout));
  // The findings go into one buffer, written a megabyte at a time.
  constexpr std::size_t kOutputBlock = std::size_t{1} << 20;
  std::string out;
  out.reserve(kOutputBlock + 4096);
  const auto write_out = [&] {
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  const bool all = linter.finish(err == 0, [&](const Finding& f) {
    writer->add(&out, shown_path, f);
    if (out.size() >= kOutputBlock) write_out();
    ++tally->counts[static_cast<std::size_t>(f.kind)];
    if (++tally->findings < most) return true;
    tally->stopped_after = f.line;
    return false;
  });
  write_out();
  if (!all) {
    tally->stopped = true;
    tally->stopped_in = path;
  }
  if (err != 0) {
    std::fflush(stdout);
    say(program, failure("error reading colour list", path, err));
    return false;
  }
  return true;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string summary(const Tally& tally, std::uint64_t most) {
  std::string text;
  if (tally.lists == 0) {
    text = "no list checked";
  } else if (tally.findings == 0) {
    text = "no findings in " + plural(tally.lists, "list", "lists");
  } else {
    text = plural(tally.findings, "finding", "findings") + " in " + plural(tally.lists, "list", "lists") + ":";
    const char* separator = " ";
    for (std::size_t k = 0; k < kFindingKinds; ++k) {
      if (tally.counts[k] == 0) continue;
      text += separator + finding_count_text(static_cast<FindingKind>(k), tally.counts[k]);
      separator = ", ";
    }
  }
  if (tally.unopened != 0) text += "; " + plural(tally.unopened, "list", "lists") + " could not be opened";
  if (tally.stopped) {
    text += "; stopped at --max-findings=" + std::to_string(most) + ": the rest of " + quoted_for_message(tally.stopped_in) +
            " from line " + std::to_string(tally.stopped_after) + " on";
    if (tally.lists_left != 0) text += " and " + plural(tally.lists_left, "list after it", "lists after it");
    text += " not checked";
  }
  return text;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The baseline from a list (a readable file) or a database (a base name
// with its .dir and .pag), or the message that says why it cannot be had.
std::optional<LintBaseline> load_baseline(const char* program, const std::string& path, const LintSettings& settings,
                                          std::string* why) {
  const OperandKind kind = classify_operand(path);
  if (kind == OperandKind::list || kind == OperandKind::ambiguous) {
    if (kind == OperandKind::ambiguous) {
      *why = "baseline " + quoted_for_message(path) + " is ambiguous: it is a colour list, and " +
             quoted_for_message(path + ".dir") + " and " + quoted_for_message(path + ".pag") +
             " make it a database too; rename the list";
      return std::nullopt;
    }
    ColourListReader list;
    if (!list.open(path.c_str())) {
      *why = failure("unable to open baseline colour list", path, errno);
      return std::nullopt;
    }
    ListLinter linter(settings);
    std::string_view piece;
    while (list.next(&piece)) linter.piece(piece);
    if (list.error() != 0) {
      *why = failure("error reading baseline colour list", path, list.error());
      return std::nullopt;
    }
    return linter.take_baseline();
  }
  if (kind == OperandKind::neither) {
    if (!exists(path)) {
      *why = failure("unable to open baseline", path, ENOENT);
    } else {
      *why = "baseline " + quoted_for_message(path) + " is neither a readable colour list nor a database (" +
             quoted_for_message(path + ".dir") + " and " + quoted_for_message(path + ".pag") + " are not both there)";
      if (::access(path.c_str(), R_OK) != 0) *why = failure("unable to open baseline colour list", path, errno);
    }
    return std::nullopt;
  }
  ColourDatabase db;
  if (!db.open(path) && db.never_built()) {
    *why = never_built_message(program, path);
    return std::nullopt;
  }
  if (!db.is_open()) {
    *why = "unable to open baseline colour database " + quoted_for_message(path) + " (error " +
           std::to_string(db.error_number()) + ", " + db.error_text() + ")";
    return std::nullopt;
  }
  LintBaseline baseline;
  const ReadStatus status = db.for_each_record([&](std::string_view key, std::string_view value) {
    ColourValue c;
    // A record no list line gives is left out: no finding can name it.
    if (foreign_record_reason(key, value, &c) == nullptr) baseline.add_record(key, c);
    return true;
  });
  if (!status.ok()) {
    *why = database_damage_message(program, path, status);
    return std::nullopt;
  }
  baseline.seal();
  return baseline;
}

// The allowed pairs of the file at `path`: each line two names with a tab
// between them (the first tab splits them), a final CR set aside; empty
// lines, and lines whose first byte is "!", are skipped.
bool load_allowed(const std::string& path, AllowedPairs* allowed, std::string* why) {
  std::FILE* raw = std::fopen(path.c_str(), "r");
  if (raw == nullptr) {
    *why = failure("unable to open allowed pairs", path, errno);
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(raw, std::fclose);
  std::string line;
  std::int64_t number = 0;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::fgetc(raw)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '!') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
      *why = quoted_for_message(path) + " line " + std::to_string(number) +
             ": an allowed pair is two names with a tab between them";
      return false;
    }
    allowed->add(std::string_view(line).substr(0, tab), std::string_view(line).substr(tab + 1));
  }
  if (std::ferror(raw)) {
    *why = failure("error reading allowed pairs", path, errno);
    return false;
  }
  return true;
}

// Checks every list, then says what was found.
int lint_lists(const char* program, const LintRequest& request) {
  LintSettings settings;
  settings.distance = request.distance;
  settings.off = request.off;
  AllowedPairs allowed;
  std::string why;
  if (!request.allow.empty()) {
    if (!load_allowed(request.allow, &allowed, &why)) {
      say(program, why);
      return 2;
    }
    settings.allowed = &allowed;
  }
  std::optional<LintBaseline> baseline;
  if (!request.baseline.empty()) {
    baseline = load_baseline(program, request.baseline, settings, &why);
    if (!baseline) {
      // Messages made by the reader's helpers carry the program's name already.
      if (why.starts_with(std::string(program) + ":")) std::fprintf(stderr, "%s\n", why.c_str());
      else say(program, why);
      return 2;
    }
    settings.baseline = &*baseline;
  }
  const std::uint64_t most = request.max_findings != 0 ? request.max_findings : UINT64_MAX;
  Tally tally;
  FindingWriter writer(request.format, request.distance);
  std::string edge;
  writer.begin(&edge);
  std::fwrite(edge.data(), 1, edge.size(), stdout);
  for (std::size_t i = 0; i < request.lists.size(); ++i) {
    const bool json = request.format == LintFormat::json || request.format == LintFormat::sarif;
    if (!lint_one(program, request.lists[i], settings, most, &writer, json, &tally))
      tally.trouble = true;
    if (tally.stopped) {
      tally.lists_left = request.lists.size() - i - 1;
      break;
    }
  }
  edge.clear();
  writer.end(&edge, !tally.trouble);
  std::fwrite(edge.data(), 1, edge.size(), stdout);
  if (!flush_output(program)) tally.trouble = true;
  say(program, summary(tally, request.max_findings));
  if (tally.trouble) return 2;
  return tally.findings == 0 ? 0 : 1;
}

}  // namespace

int run_tintab_lint(int argc, char** argv) {
  return run_command(argc, argv, lint_command(), parse_lint_arguments, {stderr, 2}, lint_lists);
}

}  // namespace tintab
