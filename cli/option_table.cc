// option_table.cc - finding an option in a command's table, and the --help
// and --version texts made from it; see option_table.h.
#include "option_table.h"

#include <algorithm>

#include "tintab_version.h"

namespace tintab {
namespace {

// Matches arguments against a command's option table and builds the --help and --version texts
// from that same table. An empty value text marks a flag, both for matching and for the help form.
// The common options are searched before the command's own but listed after them in the help.
constexpr OptionSpec kCommonOptions[] = {
    {kHelpOption, "--help", "", "show this help and exit"},
    {kVersionOption, "--version", "", "show the version and exit"},
};

// The value `arg` gives the option of that spelling, or false when it is not one.
bool spelled_as(std::string_view arg, std::string_view spelling, bool takes_value, std::string_view* value) {
  // An option without an alias has an empty one. Without this test, an argument such as "=3" would
  // match any value-taking option through it.
  if (spelling.empty()) return false;
  if (!takes_value) {
    *value = {};
    return arg == spelling;
  }
  // For "--count", "--count=3" gives "3" and "--count=" an empty value, while "--count" alone and
  // "--counter=3" do not match. The value is a view into arg, so it lasts only as long as arg's
  // text.
  if (arg.size() <= spelling.size() || !arg.starts_with(spelling) || arg[spelling.size()] != '=') return false;
  *value = arg.substr(spelling.size() + 1);
  return true;
}

// The left column of an option's --help line: "--count=<n>", or with its
// choices, "--format=list|json".
std::string help_form(const OptionSpec& option) {
  std::string form(option.name);
  if (option.value.empty()) return form;
  form += '=';
  if (option.choices == nullptr) return form + std::string(option.value);
  const std::vector<std::string> choices = option.choices();
  for (std::size_t i = 0; i < choices.size(); ++i) form += (i > 0 ? "|" : "") + choices[i];
  return form;
}

}  // namespace

std::span<const OptionSpec> common_options() { return kCommonOptions; }

const OptionSpec* find_option(const CommandSpec& command, std::string_view arg, std::string_view* value) {
  // The list copies the spans, not the options they cover, so the returned pointer refers to the
  // table itself and stays valid after the loop.
  for (const std::span<const OptionSpec> options : {common_options(), command.options})
    for (const OptionSpec& option : options) {
      const bool takes_value = !option.value.empty();
      if (spelled_as(arg, option.name, takes_value, value) || spelled_as(arg, option.alias, takes_value, value))
        return &option;
    }
  return nullptr;
}

std::string choice_words(const std::vector<std::string>& choices) {
  std::string words;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // Only the last choice is joined by "or": for a, b, c the separators are ", " and then " or ".
    if (i > 0) words += i + 1 == choices.size() ? " or " : ", ";
    words += choices[i];
  }
  return words;
}

std::string help_text(const CommandSpec& command) {
  std::vector<std::pair<std::string, std::string_view>> lines;
  for (const std::span<const OptionSpec> options : {command.options, common_options()})
    for (const OptionSpec& option : options) {
      lines.emplace_back(help_form(option), option.summary);
    }
  // The widest form sets the column: with "--version" (9) the widest, "--help" (6) gets 5 spaces
  // and "--version" 2, so the summaries line up.
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, line.first.size());
  std::string text = command.usage() + "\nOptions:\n";
  for (const auto& [form, summary] : lines)
    text += "  " + form + std::string(width - form.size() + 2, ' ') + std::string(summary) + "\n";
  return text;
}

std::string version_text(const CommandSpec& command) {
  return std::string(command.name) + " (tintab) " TINTAB_VERSION "\n" +
         "Copyright 2026 the tintab authors. MIT License: free to use, change and share; no warranty.\n";
}

}  // namespace tintab
