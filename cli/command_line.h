// command_line.h - what tintab-dump, tintab-lint and tintab-diff share on
// their command lines: the outcome of a parse, the front that answers every
// outcome but a run, and the flush that tells a failed write.
#ifndef TINTAB_COMMAND_LINE_H
#define TINTAB_COMMAND_LINE_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintab {

// A request to run; the usage text, for --help (which succeeds) or for no
// operand at all (which does not); or a usage error, whose message goes
// before the usage text.
enum class ParseOutcome { run, help, usage, error };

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

// Goes through the arguments in order. Every one after "--", and every one
// that does not start with "-" or is "-" alone, is an operand, kept in
// `operands`; each other one goes to `option`, which answers nullopt when it
// takes it, and otherwise what the whole parse answers (--help, or a usage
// error), which ends the parse.
template <typename Request, typename Option>
std::optional<ParsedCommand<Request>> split_arguments(const std::vector<std::string>& arguments,
                                                      std::vector<std::string>* operands, Option option) {
  bool options_done = false;
  for (const std::string& argument : arguments) {
    const std::string_view arg = argument;
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands->push_back(argument);
    } else if (arg == "--") {
      options_done = true;
    } else if (std::optional<ParsedCommand<Request>> answer = option(arg)) {
      return answer;
    }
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

// Answers an outcome other than run: the usage text on stdout for --help,
// with status 0; otherwise the message (for an error) on stderr, then the
// usage text as `rules` say. Returns the status.
int answer_without_running(const char* program, ParseOutcome outcome, const std::string& error,
                           const std::string& usage, const UsageRules& rules);

// A command's whole front: parses the arguments after the program's name
// with `parse`, answers every outcome but a run as `rules` say, and carries
// a request out with `run(program, request)`. Returns the exit status.
template <typename Parse, typename Run>
int run_command(int argc, char** argv, const char* name, Parse parse, const std::string& usage,
                const UsageRules& rules, Run run) {
  const char* program = program_name(argc, argv, name);
  const auto parsed = parse(arguments_after_program(argc, argv));
  if (parsed.outcome != ParseOutcome::run)
    return answer_without_running(program, parsed.outcome, parsed.error, usage, rules);
  return run(program, parsed.request);
}

// Flushes what was written to stdout; false, after saying so on stderr, when
// it could not all be written.
bool flush_output(const char* program);

}  // namespace tintab

#endif  // TINTAB_COMMAND_LINE_H
