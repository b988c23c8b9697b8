// lint_request.h - tintab-lint's command line as a request: the lists to
// check, the near-duplicate distance, the baseline and allowed pairs, the
// cap on findings, the kinds switched off and the output format. Pure: no I/O.
#ifndef TINTAB_LINT_REQUEST_H
#define TINTAB_LINT_REQUEST_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "finding_formats.h"
#include "list_lint.h"
#include "option_table.h"

namespace tintab {

inline constexpr double kMostNearDistance = 100.0;

struct LintRequest {
  double distance = 1.0;  // near duplicates: CIEDE2000 below this; 0 seeks none
  std::string baseline;   // --baseline: a list or database whose findings are not reported; empty for none
  std::string allow;      // --allow: a file of pairs of names accepted as they are; empty for none
  std::uint64_t max_findings = 0;  // --max-findings: stop after this many; 0 for no cap
  std::array<bool, kFindingKinds> off{};  // the kinds switched off, by --no-KIND
  LintFormat format = LintFormat::text;   // --format
  std::vector<std::string> lists;
};

using ParsedLint = ParsedCommand<LintRequest>;

// Parses the arguments after the program's name.
ParsedLint parse_lint_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string lint_usage();

// tintab-lint's options and operands, the table that the parser, --help and
// the shell completions read.
const CommandSpec& lint_command();

}  // namespace tintab

#endif  // TINTAB_LINT_REQUEST_H
