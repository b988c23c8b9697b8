// tintab_lint.cc - the run of tintab-lint over each list named.
//
//   tintab-lint [--distance=D] LIST...
//
// Reads each list with the builder's reader, in the pieces tintab reads, and
// prints each finding as "LIST:LINE: message", in line order; then one line
// of counts on stderr.
#include "tintab_lint.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "colour_list_reader.h"
#include "command_line.h"
#include "error_text.h"
#include "lint_request.h"
#include "list_lint.h"
#include "utf8_text.h"

namespace tintab {
namespace {

struct Tally {
  std::array<std::size_t, kFindingKinds> counts{};
  std::size_t findings = 0;
  std::size_t lists = 0;
  bool trouble = false;
};

// Lints one list, printing its findings; false when it could not be read whole.
bool lint_one(const char* program, const std::string& path, double distance, Tally* tally) {
  ++tally->lists;
  ColourListReader list;
  if (!list.open(path.c_str())) {
    const int err = errno;
    std::fprintf(stderr, "%s:  unable to open colour list \"%s\" (error %d, %s)\n", program,
                 escape_for_message(path).c_str(), err, errno_text(err));
    return false;
  }
  ListLinter linter(distance);
  std::string_view piece;
  while (list.next(&piece)) linter.piece(piece);
  const int err = list.error();
  // The messages escape the names they quote; the path is escaped on a terminal.
  const std::string shown_path = text_for_stream(path, is_terminal(stdout));
  for (const Finding& f : linter.finish(err == 0)) {
    std::printf("%s:%lld: %s\n", shown_path.c_str(), static_cast<long long>(f.line), f.message.c_str());
    ++tally->counts[static_cast<std::size_t>(f.kind)];
    ++tally->findings;
  }
  if (err != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:  error reading colour list \"%s\" (error %d, %s)\n", program,
                 escape_for_message(path).c_str(), err, errno_text(err));
    return false;
  }
  return true;
}

std::string summary(const Tally& tally) {
  const std::string lists = std::to_string(tally.lists) + (tally.lists == 1 ? " list" : " lists");
  if (tally.findings == 0) return "no findings in " + lists;
  std::string text = std::to_string(tally.findings) + (tally.findings == 1 ? " finding" : " findings") + " in " +
                     lists + ":";
  const char* separator = " ";
  for (std::size_t k = 0; k < kFindingKinds; ++k) {
    if (tally.counts[k] == 0) continue;
    text += separator + finding_count_text(static_cast<FindingKind>(k), tally.counts[k]);
    separator = ", ";
  }
  return text;
}


// Checks every list, then says what was found.
int lint_lists(const char* program, const LintRequest& request) {
  Tally tally;
  for (const std::string& path : request.lists)
    if (!lint_one(program, path, request.distance, &tally)) tally.trouble = true;
  if (!flush_output(program)) tally.trouble = true;
  std::fprintf(stderr, "%s:  %s\n", program, summary(tally).c_str());
  if (tally.trouble) return 2;
  return tally.findings == 0 ? 0 : 1;
}

}  // namespace

int run_tintab_lint(int argc, char** argv) {
  return run_command(argc, argv, lint_command(), parse_lint_arguments, {stderr, 2}, lint_lists);
}

}  // namespace tintab
