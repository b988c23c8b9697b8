// import_request.h - tintab-import's command line as a request: the files
// to read, the format to read them in (or the choice for each), and
// whether to say what was chosen. Pure: no I/O.
#ifndef TINTAB_IMPORT_REQUEST_H
#define TINTAB_IMPORT_REQUEST_H

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "option_table.h"
#include "palette_read.h"

namespace tintab {

struct ImportRequest {
  std::optional<PaletteFormat> format;  // nullopt: chosen for each file (--format=auto, the default)
  bool verbose = false;                 // say on stderr which format each file is read as, and what came of it
  std::vector<std::string> files;       // "-" for standard input
};

using ParsedImport = ParsedCommand<ImportRequest>;

// Parses the arguments after the program's name.
ParsedImport parse_import_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string import_usage();

// tintab-import's options and operands, the table that the parser, --help
// and the shell completions read.
const CommandSpec& import_command();

}  // namespace tintab

#endif  // TINTAB_IMPORT_REQUEST_H
