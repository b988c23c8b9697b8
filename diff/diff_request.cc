// diff_request.cc - tintab-diff's options and operands; see diff_request.h.
#include "diff_request.h"

#include <optional>
#include <string_view>

#include "utf8_text.h"

namespace tintab {
namespace {

// Turns the argument list into a request to run, or into an answer that takes its place. The ids
// below tie each row of the option table to its case in the option callback, which fills the
// request while split_arguments() gathers the operands. The number of operands is checked only
// after that split has given no answer of its own.
enum class DiffOption { format, update };

// --format's values, and the form each one asks for.
constexpr Choice<DiffFormat> kFormatChoices[] = {
    {"list", DiffFormat::list},
    {"json", DiffFormat::json},
    {"html", DiffFormat::html},
};

std::vector<std::string> format_choices() { return choice_names(kFormatChoices); }

constexpr OptionSpec kDiffOptions[] = {
    {static_cast<int>(DiffOption::format), "--format", "<format>",
     "a line a difference (the default), a JSON array or an HTML page", format_choices},
    {static_cast<int>(DiffOption::update), "--update", "", "show what building <new> into <old> would change"},
};

constexpr OperandCompletion kDiffOperands[] = {OperandCompletion::list_or_base, OperandCompletion::list_or_base};

constexpr CommandSpec kDiffCommand = {"tintab-diff", kDiffOptions, kDiffOperands, false, diff_usage};

}  // namespace

const CommandSpec& diff_command() { return kDiffCommand; }

std::string diff_usage() { return "Usage : tintab-diff  [--format=list|json|html] [--update] <old> <new> \n"; }

ParsedDiff parse_diff_arguments(const std::vector<std::string>& arguments) {
  DiffRequest request;
  std::vector<std::string> operands;
  // Returns the complaint about a refused value, or nullopt once the request holds the option's
  // effect. A second --format that reaches it replaces the first.
  const auto option = [&](const OptionSpec& spec, std::string_view value, std::string_view) -> std::optional<std::string> {
    switch (static_cast<DiffOption>(spec.id)) {
      case DiffOption::format: {
        const Choice<DiffFormat>* choice = find_choice(kFormatChoices, value);
        if (choice == nullptr)
          return "bad format " + quoted_for_message(value) + " for --format: give " + choice_words(format_choices());
        request.format = choice->value;
        break;
      }
      case DiffOption::update: request.update = true; break;
    }
    return std::nullopt;
  };
  if (std::optional<ParsedDiff> answer = split_arguments<DiffRequest>(kDiffCommand, arguments, &operands, option))
    return *answer;
  // Having no operands is answered with the usage outcome even when options were given, as in a
  // bare --update; one or three operands get an error message instead.
  if (operands.empty()) return ParsedDiff::answer(ParseOutcome::usage);
  if (operands.size() != 2) return ParsedDiff::answer(ParseOutcome::error, "give two operands, the old and the new");
  // The order matters: with --update, the second operand is what would be built into the first.
  request.old_operand = operands[0];
  request.new_operand = operands[1];
  return ParsedDiff::to_run(std::move(request));
}

}  // namespace tintab
