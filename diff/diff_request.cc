// diff_request.cc - tintab-diff's options and operands; see diff_request.h.
#include "diff_request.h"

#include <optional>
#include <string_view>

#include "utf8_text.h"

namespace tintab {
std::string diff_usage() { return "Usage : tintab-diff  [--format=list|json] [--update] <old> <new> \n"; }

ParsedDiff parse_diff_arguments(const std::vector<std::string>& arguments) {
  DiffRequest request;
  std::vector<std::string> operands;
  const auto option = [&](std::string_view arg) -> std::optional<ParsedDiff> {
    if (arg == "--format=list") {
      request.format = DiffFormat::list;
    } else if (arg == "--format=json") {
      request.format = DiffFormat::json;
    } else if (arg.starts_with("--format=")) {
      return ParsedDiff::answer(ParseOutcome::error, "bad format " + quoted_for_message(arg.substr(9)) + " for --format: give list or json");
    } else if (arg == "--update") {
      request.update = true;
    } else if (arg == "--help") {
      return ParsedDiff::answer(ParseOutcome::help);
    } else {
      return ParsedDiff::answer(ParseOutcome::error, "unknown option " + quoted_for_message(arg));
    }
    return std::nullopt;
  };
  if (std::optional<ParsedDiff> answer = split_arguments<DiffRequest>(arguments, &operands, option)) return *answer;
  if (operands.empty()) return ParsedDiff::answer(ParseOutcome::usage);
  if (operands.size() != 2) return ParsedDiff::answer(ParseOutcome::error, "give two operands, the old and the new");
  request.old_operand = operands[0];
  request.new_operand = operands[1];
  return ParsedDiff::to_run(std::move(request));
}

}  // namespace tintab
