// diff_request.cc - tintab-diff's options and operands; see diff_request.h.
#include "diff_request.h"

#include <string_view>

#include "utf8_text.h"

namespace tintab {
namespace {

ParsedDiff outcome(ParsedDiff::Outcome what, std::string error = {}) {
  ParsedDiff parsed;
  parsed.outcome = what;
  parsed.error = std::move(error);
  return parsed;
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += escape_for_message(text);
  out += '"';
  return out;
}

}  // namespace

std::string diff_usage() { return "Usage : tintab-diff  [--format=list|json] [--update] <old> <new> \n"; }

ParsedDiff parse_diff_arguments(const std::vector<std::string>& arguments) {
  DiffRequest request;
  std::vector<std::string> operands;
  bool options_done = false;
  for (const std::string& argument : arguments) {
    const std::string_view arg = argument;
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argument);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--format=list") {
      request.format = DiffFormat::list;
    } else if (arg == "--format=json") {
      request.format = DiffFormat::json;
    } else if (arg.starts_with("--format=")) {
      return outcome(ParsedDiff::Outcome::error, "bad format " + quoted(arg.substr(9)) + " for --format: give list or json");
    } else if (arg == "--update") {
      request.update = true;
    } else if (arg == "--help") {
      return outcome(ParsedDiff::Outcome::help);
    } else {
      return outcome(ParsedDiff::Outcome::error, "unknown option " + quoted(arg));
    }
  }
  if (operands.empty()) return outcome(ParsedDiff::Outcome::usage);
  if (operands.size() != 2) return outcome(ParsedDiff::Outcome::error, "give two operands, the old and the new");
  request.old_operand = operands[0];
  request.new_operand = operands[1];
  ParsedDiff parsed;
  parsed.request = std::move(request);
  return parsed;
}

}  // namespace tintab
