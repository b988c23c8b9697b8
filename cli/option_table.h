// option_table.h - a command's table of options and operands: what its parser
// accepts, what --help summarises, and what the shell completions offer.
#ifndef TINTAB_OPTION_TABLE_H
#define TINTAB_OPTION_TABLE_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tintab {

// What the shells complete an operand to.
enum class OperandCompletion {
  none,          // nothing: a colour name, say
  file,          // any file
  list,          // a colour list: files named *.txt, and folders
  base,          // a database base name: X for each X.dir beside an X.pag, and folders
  list_or_base,  // either of the last two
};

// One option. Every option is a single argument: a flag ("--salvage") or a
// name and its value joined by "=" ("--count=3"); a value never comes in the
// next argument.
struct OptionSpec {
  int id;                    // the command's own number for it, an enum's value
  std::string_view name;     // "--format"
  std::string_view value;    // what --help calls its value, "<n>"; empty for a flag
  std::string_view summary;  // one line for --help
  std::vector<std::string> (*choices)() = nullptr;  // every value it takes, when they are few
  std::string_view alias = {};                      // another spelling, taken the same way
};

// The two options that every command takes, answered before its own.
inline constexpr int kHelpOption = -1;
inline constexpr int kVersionOption = -2;
std::span<const OptionSpec> common_options();

// A command's whole command line.
struct CommandSpec {
  std::string_view name;                  // "tintab-dump"
  std::span<const OptionSpec> options;    // its own; common_options() come after them
  std::span<const OperandCompletion> operands;  // by position, the last one repeating
  bool last_operand_repeats;
  std::string (*usage)();                 // the usage lines
};

// The option `arg` (an argument that starts with "-" and is not "-" or "--")
// names, with its value after the "=" in `*value`; nullptr for none.
const OptionSpec* find_option(const CommandSpec& command, std::string_view arg, std::string_view* value);

// One value of an option that takes a few, and what it asks for.
template <typename Value>
struct Choice {
  std::string_view name;
  Value value;
};

// The names of a table of choices, in its order (for OptionSpec::choices).
template <typename Value, std::size_t N>
std::vector<std::string> choice_names(const Choice<Value> (&table)[N]) {
  std::vector<std::string> names;
  for (const Choice<Value>& choice : table) names.emplace_back(choice.name);
  return names;
}

// The choice named `name`, or nullptr.
template <typename Value, std::size_t N>
const Choice<Value>* find_choice(const Choice<Value> (&table)[N], std::string_view name) {
  for (const Choice<Value>& choice : table)
    if (choice.name == name) return &choice;
  return nullptr;
}

// "a", "a or b", "a, b or c".
std::string choice_words(const std::vector<std::string>& choices);

// What --help prints: the usage lines, then a line for each option.
std::string help_text(const CommandSpec& command);

// What --version prints: "NAME (tintab) X.Y.Z", then the copyright and licence.
std::string version_text(const CommandSpec& command);

}  // namespace tintab

#endif  // TINTAB_OPTION_TABLE_H
