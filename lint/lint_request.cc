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

enum class LintOption { distance };

constexpr OptionSpec kLintOptions[] = {
    {static_cast<int>(LintOption::distance), "--distance", "<d>",
     "report colours nearer than <d> by CIEDE2000 (default 1; 0: none)"},
};

constexpr OperandCompletion kLintOperands[] = {OperandCompletion::list};

constexpr CommandSpec kLintCommand = {"tintab-lint", kLintOptions, kLintOperands, true, lint_usage};

}  // namespace

const CommandSpec& lint_command() { return kLintCommand; }

std::string lint_usage() { return "Usage : tintab-lint  [--distance=<d>] <list>... \n"; }

ParsedLint parse_lint_arguments(const std::vector<std::string>& arguments) {
  LintRequest request;
  const auto option = [&](const OptionSpec& spec, std::string_view value, std::string_view) -> std::optional<std::string> {
    switch (static_cast<LintOption>(spec.id)) {
      case LintOption::distance:
        if (!parse_distance(value, &request.distance))
          return "bad distance " + quoted_for_message(value) + " for --distance: give a number from 0 to 100, such as 1 or 2.5";
        break;
    }
    return std::nullopt;
  };
  if (std::optional<ParsedLint> answer = split_arguments<LintRequest>(kLintCommand, arguments, &request.lists, option))
    return *answer;
  if (request.lists.empty()) return ParsedLint::answer(ParseOutcome::usage);
  return ParsedLint::to_run(std::move(request));
}

}  // namespace tintab
