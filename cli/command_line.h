// command_line.h - what tintab-dump, tintab-lint and tintab-diff share on
// their command lines: the outcome of a parse, the walk through the arguments
// by the command's option table, the front that answers every outcome but a
// run, and the flush that tells a failed write.
#ifndef TINTAB_COMMAND_LINE_H
#define TINTAB_COMMAND_LINE_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "option_table.h"

namespace tintab {

// A request to run; the help text for --help, or the version for --version
// (both succeed); the usage text for no operand at all (which does not); or
// a usage error, whose message goes before the usage text.
enum class ParseOutcome { run, help, version, usage, error };

// What a command's parser makes of its arguments.
template <typename Request>
struct ParsedCommand {
  using Outcome = ParseOutcome;
  Outcome outcome = Outcome::run;
  Request request;    // with Outcome::run
  std::string error;  // with Outcome::error: the message, without the program's name

  static ParsedCommand answer(Outcome what, std::string why = {}) {
    ParsedCommand parsed;
    parsed.outcome = what;
    parsed.error = std::move(why);
    return parsed;
  }
  static ParsedCommand to_run(Request request) {
    ParsedCommand parsed;
    parsed.request = std::move(request);
    return parsed;
  }
};

// The message for an option that the command's table does not hold.
std::string unknown_option(std::string_view arg);

// The message for an argument that names no option of `command`: one that
// names an option that takes a value, with no "=" (its value given in the
// next argument, `next`, when there is one), is told how to write it,
// `"--count" takes its value after "=", in one word: write --count=3`;
// any other is unknown_option().
std::string option_not_found(const CommandSpec& command, std::string_view arg, const std::string* next);

// Goes through the arguments in order. Every one after "--", and every one
// that does not start with "-" or is "-" alone, is an operand, kept in
// `operands`. Each other one is looked up in the command's table: --help and
// --version end the parse with their answer, an option the table does not
// hold ends it with a usage error (option_not_found()), and every other one goes to
// `option(spec, value, arg)`, which answers nullopt when it takes it and a
// usage error's message otherwise. Returns what the whole parse answers
// when it is not a run.
template <typename Request, typename Option>
std::optional<ParsedCommand<Request>> split_arguments(const CommandSpec& command, const std::vector<std::string>& arguments,
                                                      std::vector<std::string>* operands, Option option) {
  using Parsed = ParsedCommand<Request>;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::string_view arg = argument;
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands->push_back(argument);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view value;
    const OptionSpec* spec = find_option(command, arg, &value);
    if (spec == nullptr)
      return Parsed::answer(ParseOutcome::error,
                            option_not_found(command, arg, i + 1 < arguments.size() ? &arguments[i + 1] : nullptr));
    if (spec->id == kHelpOption) return Parsed::answer(ParseOutcome::help);
    if (spec->id == kVersionOption) return Parsed::answer(ParseOutcome::version);
    if (std::optional<std::string> error = option(*spec, value, arg))
      return Parsed::answer(ParseOutcome::error, std::move(*error));
  }
  return std::nullopt;
}

// The program's name for messages, and the arguments after it.
const char* program_name(int argc, char** argv, const char* otherwise);
std::vector<std::string> arguments_after_program(int argc, char** argv);

// Where a command prints its usage text after a usage error, and the status
// it then ends with.
struct UsageRules {
  std::FILE* stream;
  int status;
};

// Answers an outcome other than run: the help or the version text on stdout
// for --help and --version, with status 0 (the status of `rules` when it
// cannot be written); otherwise the message (for an error) on stderr, then
// the usage text as `rules` say. Returns the status.
int answer_without_running(const char* program, ParseOutcome outcome, const std::string& error,
                           const CommandSpec& command, const UsageRules& rules);

// A command's whole front: parses the arguments after the program's name
// with `parse`, answers every outcome but a run as `rules` say, and carries
// a request out with `run(program, request)`. Returns the exit status.
template <typename Parse, typename Run>
int run_command(int argc, char** argv, const CommandSpec& command, Parse parse, const UsageRules& rules, Run run) {
  const std::string name(command.name);
  const char* program = program_name(argc, argv, name.c_str());
  const auto parsed = parse(arguments_after_program(argc, argv));
  if (parsed.outcome != ParseOutcome::run)
    return answer_without_running(program, parsed.outcome, parsed.error, command, rules);
  return run(program, parsed.request);
}

// Flushes what was written to stdout; false, after saying so on stderr, when
// it could not all be written.
bool flush_output(const char* program);

}  // namespace tintab

#endif  // TINTAB_COMMAND_LINE_H
