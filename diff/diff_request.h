// diff_request.h - tintab-diff's command line as a request: the two operands,
// the format and whether to show an update. Pure: no I/O.
#ifndef TINTAB_DIFF_REQUEST_H
#define TINTAB_DIFF_REQUEST_H

#include <string>
#include <vector>

#include "command_line.h"
#include "diff_output.h"
#include "option_table.h"

namespace tintab {

struct DiffRequest {
  DiffFormat format = DiffFormat::list;
  bool update = false;
  std::string old_operand;
  std::string new_operand;
};

using ParsedDiff = ParsedCommand<DiffRequest>;

// Parses the arguments after the program's name.
ParsedDiff parse_diff_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string diff_usage();

// tintab-diff's options and operands, the table that the parser, --help and
// the shell completions read.
const CommandSpec& diff_command();

}  // namespace tintab

#endif  // TINTAB_DIFF_REQUEST_H
