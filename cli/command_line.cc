// command_line.cc - the commands' shared front; see command_line.h.
#include "command_line.h"

#include <cerrno>

#include "error_text.h"
#include "utf8_text.h"

namespace tintab {

const char* program_name(int argc, char** argv, const char* otherwise) {
  return argc > 0 && argv[0] != nullptr ? argv[0] : otherwise;
}

std::vector<std::string> arguments_after_program(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string unknown_option(std::string_view arg) { return "unknown option " + quoted_for_message(arg); }

namespace {

// The bytes a shell gives no meaning to, in a word.
bool plain_for_shell(std::string_view word) {
  return word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#%+,-./:=@_") ==
         std::string_view::npos;
}

// The value to show in "--name=VALUE": the one given in the next argument,
// in single quotes where a shell would split or read it, or what --help
// calls the option's value when there is none that a message can show.
std::string value_to_show(const OptionSpec& option, const std::string* next) {
  if (next == nullptr || next->empty() || next->starts_with("-")) return std::string(option.value);
  if (plain_for_shell(*next)) return *next;
  if (next->find('\'') != std::string::npos || escape_for_message(*next) != *next) return std::string(option.value);
  return "'" + *next + "'";
}

}  // namespace

std::string option_not_found(const CommandSpec& command, std::string_view arg, const std::string* next) {
  for (const OptionSpec& option : command.options) {
    if (option.value.empty() || (arg != option.name && arg != option.alias)) continue;
    return quoted_for_message(arg) + " takes its value after \"=\", in one word: write " + std::string(arg) + "=" +
           value_to_show(option, next);
  }
  return unknown_option(arg);
}

int answer_without_running(const char* program, ParseOutcome outcome, const std::string& error,
                           const CommandSpec& command, const UsageRules& rules) {
  if (outcome == ParseOutcome::help || outcome == ParseOutcome::version) {
    const std::string text = outcome == ParseOutcome::help ? help_text(command) : version_text(command);
    std::fputs(text.c_str(), stdout);
    return flush_output(program) ? 0 : rules.status;
  }
  if (outcome == ParseOutcome::error) std::fprintf(stderr, "%s:  %s\n", program, error.c_str());
  std::fputs(command.usage().c_str(), rules.stream);
  return rules.status;
}

bool flush_output(const char* program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int err = errno;
  std::fprintf(stderr, "%s:  error writing output (error %d, %s)\n", program, err, errno_text(err));
  return false;
}

}  // namespace tintab
