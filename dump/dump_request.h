// dump_request.h - tintab-dump's command line as a request: what to show,
// from which database, in which format. Parsing is pure: no I/O, no
// environment; the run (tintab_dump.cc) carries the request out.
#ifndef TINTAB_DUMP_REQUEST_H
#define TINTAB_DUMP_REQUEST_H

#include <string>
#include <vector>

#include "colour_record.h"
#include "command_line.h"
#include "format_table.h"
#include "option_table.h"
#include "terminal_swatch.h"

namespace tintab {

enum class DumpMode {
  every_record,  // BASE alone: every record, sorted by key bytes
  names,         // BASE NAME...: each name's record, in the order given
  near,          // --near: the records nearest to a colour, or to each of the colours on stdin
  salvage,       // --salvage: what a damaged database still holds
};

inline constexpr int kDefaultNearCount = 5;
inline constexpr int kMostNearCount = 1000;

struct DumpRequest {
  DumpMode mode = DumpMode::every_record;
  const FormatEntry* format = &default_format();
  PaintWhen paint = PaintWhen::automatic;  // --colour
  ColourValue near_target{};               // with DumpMode::near, unless near_batch
  bool near_batch = false;                 // --near=-: the colours, one a line, come from standard input
  bool unique = false;                     // --unique: every answer a different name (count is then 1)
  int count = kDefaultNearCount;           // with DumpMode::near
  std::string base;
  std::vector<std::string> names;  // with DumpMode::names
};

using ParsedArguments = ParsedCommand<DumpRequest>;

// Parses the arguments after the program's name.
ParsedArguments parse_dump_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string dump_usage();

// tintab-dump's options and operands, the table that the parser, --help and
// the shell completions read.
const CommandSpec& dump_command();

}  // namespace tintab

#endif  // TINTAB_DUMP_REQUEST_H
