// lint_request.cc - tintab-lint's options and operands; see lint_request.h.
#include "lint_request.h"

#include <cstdlib>
#include <string_view>

#include "lint_text.h"

namespace tintab {
namespace {

ParsedLint outcome(ParsedLint::Outcome what, std::string error = {}) {
  ParsedLint parsed;
  parsed.outcome = what;
  parsed.error = std::move(error);
  return parsed;
}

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
  bool options_done = false;
  for (const std::string& argument : arguments) {
    const std::string_view arg = argument;
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      request.lists.push_back(argument);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg.starts_with("--distance=")) {
      if (!parse_distance(arg.substr(11), &request.distance))
        return outcome(ParsedLint::Outcome::error, "bad distance " + lint_quote(arg.substr(11)) +
                                                       " for --distance: give a number from 0 to 100, such as 1 or 2.5");
    } else if (arg == "--help") {
      return outcome(ParsedLint::Outcome::help);
    } else {
      return outcome(ParsedLint::Outcome::error, "unknown option " + lint_quote(arg));
    }
  }
  if (request.lists.empty()) return outcome(ParsedLint::Outcome::usage);
  ParsedLint parsed;
  parsed.request = std::move(request);
  return parsed;
}

}  // namespace tintab
