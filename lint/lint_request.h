// lint_request.h - tintab-lint's command line as a request: the lists to
// check and the near-duplicate distance. Pure: no I/O.
#ifndef TINTAB_LINT_REQUEST_H
#define TINTAB_LINT_REQUEST_H

#include <string>
#include <vector>

#include "command_line.h"
#include "option_table.h"

namespace tintab {

inline constexpr double kMostNearDistance = 100.0;

struct LintRequest {
  double distance = 1.0;  // near duplicates: CIEDE2000 below this; 0 seeks none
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
