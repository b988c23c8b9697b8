// lint_request.cc - tintab-lint's options and operands; see lint_request.h.
#include "lint_request.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "utf8_text.h"

namespace tintab {
namespace {

// A plain decimal number: digits with at most one point, at most 12
// characters, from 0 to kMostNearDistance.
bool parse_distance(std::string_view text, double* value) {
  if (text.empty() || text.size() > 12 || text == ".") return false;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  const double d = std::strtod(std::string(text).c_str(), nullptr);
  if (d > kMostNearDistance) return false;
  *value = d;
  return true;
}

}  // namespace

std::string lint_usage() { return "Usage : tintab-lint  [--distance=<d>] <list>... \n"; }

ParsedLint parse_lint_arguments(const std::vector<std::string>& arguments) {
  LintRequest request;
  const auto option = [&](std::string_view arg) -> std::optional<ParsedLint> {
    if (arg.starts_with("--distance=")) {
      if (!parse_distance(arg.substr(11), &request.distance))
        return ParsedLint::answer(ParseOutcome::error, "bad distance " + quoted_for_message(arg.substr(11)) +
                                                       " for --distance: give a number from 0 to 100, such as 1 or 2.5");
    } else if (arg == "--help") {
      return ParsedLint::answer(ParseOutcome::help);
    } else {
      return ParsedLint::answer(ParseOutcome::error, "unknown option " + quoted_for_message(arg));
    }
    return std::nullopt;
  };
  if (std::optional<ParsedLint> answer = split_arguments<LintRequest>(arguments, &request.lists, option))
    return *answer;
  if (request.lists.empty()) return ParsedLint::answer(ParseOutcome::usage);
  return ParsedLint::to_run(std::move(request));
}

}  // namespace tintab
