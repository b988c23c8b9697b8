// sync_request.h - tintab-sync's command line as a request: the colour list,
// and whether to change nothing or to replace a damaged database. Pure: no I/O.
#ifndef TINTAB_SYNC_REQUEST_H
#define TINTAB_SYNC_REQUEST_H

#include <string>
#include <vector>

#include "command_line.h"
#include "option_table.h"

namespace tintab {

struct SyncRequest {
  bool dry_run = false;          // show what would change, and change nothing
  bool replace_damaged = false;  // build over a database that a read finds damaged
  std::string list;
};

using ParsedSync = ParsedCommand<SyncRequest>;

// Parses the arguments after the program's name.
ParsedSync parse_sync_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string sync_usage();

// tintab-sync's options and operand, the table that the parser, --help and
// the shell completions read.
const CommandSpec& sync_command();

}  // namespace tintab

#endif  // TINTAB_SYNC_REQUEST_H
