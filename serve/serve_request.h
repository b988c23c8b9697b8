// serve_request.h - tintab-serve's command line as a request: where to
// listen, whether to log each request, and the databases to serve. Pure:
// no I/O.
#ifndef TINTAB_SERVE_REQUEST_H
#define TINTAB_SERVE_REQUEST_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "http_server.h"
#include "operand_kind.h"
#include "option_table.h"
#include "served_lists.h"

namespace tintab {

struct ServeRequest {
  ListenAddress listen{"127.0.0.1", 8080};
  bool quiet = false;
  std::vector<std::string> bases;  // colour lists and databases' base names, as given
};

using ParsedServe = ParsedCommand<ServeRequest>;

// "ADDRESS:PORT" as --listen takes it: a numeric IPv4 address, or an IPv6
// one in brackets ("[::1]:8080"), and a port of 0 (any free one) to 65535.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// What each operand is served as: a colour list (a file) or a database
// (anything else: a base that is not built yet is waited for), by the rule
// of operand_kind.h; `kinds` holds each one's kind. The message, with no
// program name, for an operand that is both, or two served under one name.
std::optional<std::string> served_operands(const std::vector<std::string>& paths,
                                           const std::vector<OperandKind>& kinds, std::vector<ServedOperand>* out);

// Parses the arguments after the program's name.
ParsedServe parse_serve_arguments(const std::vector<std::string>& arguments);

// The usage text, each line ending in a blank and a newline.
std::string serve_usage();

// tintab-serve's options and operands, the table that the parser, --help
// and the shell completions read.
const CommandSpec& serve_command();

}  // namespace tintab

#endif  // TINTAB_SERVE_REQUEST_H
