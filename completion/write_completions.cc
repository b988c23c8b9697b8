// write_completions.cc - writes the bash, zsh and fish completions of every
// command from the option tables that the commands' parsers read, so that
// what the shells offer is what the commands take.
//   write_completions SHARE
// writes SHARE/bash-completion/completions/NAME, SHARE/zsh/vendor-completions/_NAME
// and SHARE/fish/vendor_completions.d/NAME.fish, the folders they are installed in
// under /usr/share.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "diff_request.h"
#include "dump_request.h"
#include "import_request.h"
#include "lint_request.h"
#include "option_table.h"
#include "serve_request.h"
#include "sync_request.h"

namespace tintab {
namespace {

// The builder takes no option, not even --help and --version, and two
// paths: any file, then a colour list.
constexpr OperandCompletion kBuilderOperands[] = {OperandCompletion::file, OperandCompletion::list};
// The functions below recognise the builder by the address of this object, not by its name, so it
// has to reach them by reference or pointer. A copy would be given --help and --version.
constexpr CommandSpec kBuilderCommand = {"tintab", {}, kBuilderOperands, false, nullptr};

// Every option a command takes, its own then --help and --version, and each
// spelling of it.
struct Spelling {
  // Points at the entry in the option table itself, so an option's name and its alias give two
  // entries with the same pointer, and the table must outlive the list.
  const OptionSpec* option;
  std::string_view name;
};
// Walks the command's own table and then the common one, adding an option's alias right after its
// name. The three shell writers build on this list, and an empty one makes them write the form in
// which every word is an operand.
std::vector<Spelling> spellings(const CommandSpec& command) {
  std::vector<Spelling> all;
  const bool common = &command != &kBuilderCommand;
  // first(0) is an empty span of the same type as the other, which lets the builder go through the
  // same loop without gaining an option.
  for (const std::span<const OptionSpec> options : {command.options, common ? common_options() : command.options.first(0)})
    for (const OptionSpec& option : options) {
      all.push_back({&option, option.name});
      if (!option.alias.empty()) all.push_back({&option, option.alias});
    }
  return all;
}

bool takes_value(const OptionSpec& option) { return !option.value.empty(); }

// The separator goes in only once the text holds something, so "a" and "b" with a space give "a
// b", and no words give an empty string.
std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
  return text;
}

// "_tintab_dump" for "tintab-dump": a name for the shell's functions.
std::string function_name(const CommandSpec& command) {
  std::string name = "_";
  name += command.name;
  // Names such as "_tintab_dump" also prefix the helper functions, so the helpers of two commands
  // stay apart in one shell session.
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// The first line of every file, as each shell comments it.
std::string first_line(const CommandSpec& command, std::string_view shell) {
  return "# " + std::string(shell) + " completion of " + std::string(command.name) + ", written by tintab's build from " +
         (&command == &kBuilderCommand ? "its two paths" : "the command's option table") +
         " (completion/write_completions.cc).\n";
}

// The positions of the operands of each kind: "0", "1", or "1+" for the
// last one, when it repeats.
struct Position {
  // Counted from 0, as the bash and fish scripts count operands; zsh_file() adds 1.
  std::size_t index;
  bool and_after;
  OperandCompletion kind;
};
// Two operands of which the last repeats become index 0 alone and index 1 with and_after set. Only
// the last entry can have and_after, which the order of the bash case arms relies on.
std::vector<Position> positions(const CommandSpec& command) {
  std::vector<Position> all;
  for (std::size_t i = 0; i < command.operands.size(); ++i)
    all.push_back({i, command.last_operand_repeats && i + 1 == command.operands.size(), command.operands[i]});
  return all;
}

bool offers(const CommandSpec& command, OperandCompletion wanted) {
  for (const OperandCompletion kind : command.operands)
    if (kind == wanted) return true;
  return false;
}

// An operand that takes a list or a base needs the helper that finds bases just as much as one
// that takes a base alone.
bool offers_bases(const CommandSpec& command) {
  return offers(command, OperandCompletion::base) || offers(command, OperandCompletion::list_or_base);
}

// --- bash: a function for bash-completion's loader, which gives it
// _init_completion and _filedir.

std::string bash_operand(const std::string& fn, OperandCompletion kind) {
  // For a base, the helper and _filedir each add to COMPREPLY, so the user sees database names and
  // folders together. An empty string tells bash_file() to write no case arm.
  switch (kind) {
    case OperandCompletion::none: return "";
    case OperandCompletion::file: return "_filedir";
    case OperandCompletion::list: return "_filedir txt";
    case OperandCompletion::base: return fn + "_bases; _filedir -d";
    case OperandCompletion::list_or_base: return fn + "_bases; _filedir txt";
  }
  return "";
}

// Builds the script from top to bottom: the bases helper if an operand needs it, then one function
// that deals with an option's value, then with option names, and last with the operand at the
// cursor.
std::string bash_file(const CommandSpec& command) {
  const std::string fn = function_name(command);
  std::string s = first_line(command, "bash") + "\n";
  if (offers_bases(command))
    s += fn + "_bases()\n{\n"
          "    # Database base names: X for each X.dir that has an X.pag beside it.\n"
          "    local f\n"
          "    while IFS= read -r f; do\n"
          "        [[ -f $f && -f ${f%.dir}.pag ]] && COMPREPLY+=(\"${f%.dir}\")\n"
          "    done < <(compgen -f -X '!*.dir' -- \"$cur\")\n"
          "    compopt -o filenames\n"
          "}\n\n";
  s += fn + "()\n{\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s || return\n\n";
  // Case arms for the options with a fixed set of choices, one per spelling, since $prev holds the
  // option as the user typed it.
  std::string values;
  for (const Spelling& spelling : spellings(command))
    if (spelling.option->choices != nullptr)
      values += "            " + std::string(spelling.name) + ") COMPREPLY=($(compgen -W '" +
                joined(spelling.option->choices(), " ") + "' -- \"$cur\")) ;;\n";
  std::vector<std::string> words;
  // The "=" marks an option that needs a value; the script looks for it at the end of a candidate
  // to decide whether a space may follow.
  for (const Spelling& spelling : spellings(command))
    words.push_back(std::string(spelling.name) + (takes_value(*spelling.option) ? "=" : ""));
  // With no options there is nothing to skip: word 0 is the command, so the word at cword 1 is
  // operand 0.
  if (words.empty()) {
    s += "    # Every word is an operand.\n"
         "    local operand=$((cword - 1))\n\n";
  } else {
    // _init_completion -s splits "--count=3" into prev "--count" and cur "3" and sets split.
    s += "    # The value after an option's \"=\".\n"
         "    if $split; then\n";
    if (!values.empty()) s += "        case $prev in\n" + values + "        esac\n";
    // The return stands outside the case, so a value without fixed choices is not completed as an
    // operand. In the loop below, the pattern -?* needs a character after the dash, so a lone "-"
    // counts as an operand, and the word at the cursor is not counted.
    s += "        return\n"
         "    fi\n\n"
         "    # Which operand the word is: options count for none, and after \"--\" all are operands.\n"
         "    local i operand=0 options=true\n"
         "    for ((i = 1; i < cword; i++)); do\n"
         "        if $options && [[ ${words[i]} == -- ]]; then\n"
         "            options=false\n"
         "        elif ! $options || [[ ${words[i]} != -?* ]]; then\n"
         "            operand=$((operand + 1))\n"
         "        fi\n"
         "    done\n\n";
  }
  // After "--" a word that starts with a dash falls through to the operands. Without nospace, the
  // shell would put a space after "--count=" and part the value from its option.
  if (!words.empty())
    s += "    if $options && [[ $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W '" + joined(words, " ") + "' -- \"$cur\"))\n"
         "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
         "        return\n"
         "    fi\n\n";
  s += "    case $operand in\n";
  for (const Position& p : positions(command)) {
    const std::string action = bash_operand(fn, p.kind);
    if (action.empty()) continue;
    // Bash takes the first arm that matches, so "*" must come last. It does, because only the last
    // position can repeat: index 0 gets "0)", and "*)" takes operand 1 and those after it.
    if (p.and_after)
      s += "        *) " + action + " ;;\n";
    else
      s += "        " + std::to_string(p.index) + ") " + action + " ;;\n";
  }
  // The && registers the function only when its definition succeeded.
  s += "    esac\n"
       "} &&\n"
       "    complete -F " + fn + " " + std::string(command.name) + "\n";
  return s;
}

// --- zsh: an _arguments spec for each option and operand.

// Quoted for the inside of a single-quoted zsh word, with the brackets of
// an option's description escaped.
std::string zsh_description(std::string_view text) {
  std::string s;
  for (const char c : text) {
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word opened again: don't becomes don'\''t.
    if (c == '\'') s += "'\\''";
    else if (c == '[' || c == ']') s += std::string("\\") + c;
    else s += c;
  }
  return s;
}

std::string zsh_operand(const std::string& fn, OperandCompletion kind) {
  switch (kind) {
    // The action after the colon is a single space, which makes _arguments show the message and
    // offer no matches.
    case OperandCompletion::none: return "colour name: ";
    case OperandCompletion::file: return "file:_files";
    case OperandCompletion::list: return "colour list:" + fn + "_lists";
    case OperandCompletion::base: return "database base name:" + fn + "_bases";
    case OperandCompletion::list_or_base: return "colour list or database:" + fn + "_bases_or_lists";
  }
  return "";
}

std::string zsh_file(const CommandSpec& command) {
  const std::string fn = function_name(command);
  // The #compdef tag has to be the very first line, because compinit reads it there; the comment
  // line therefore comes second.
  std::string s = "#compdef " + std::string(command.name) + "\n" + first_line(command, "zsh") + "\n";
  // Both _bases and _bases_or_lists call this helper, so it is written when either is. The glob
  // qualifiers let a pattern without a match expand to nothing and accept plain files, also
  // through symlinks.
  if (offers_bases(command)) {
    s += fn + "_base_names() {\n"
          "  # Database base names: X for each X.dir that has an X.pag beside it.\n"
          "  local -a bases\n"
          "  local f\n"
          "  for f in ${(Q)PREFIX}*.dir(N-.); do\n"
          "    [[ -f ${f%.dir}.pag ]] && bases+=(${f%.dir})\n"
          "  done\n"
          "  _wanted databases expl 'database base name' compadd -f -a bases\n"
          "}\n\n";
  }
  // This helper and the two after it are written under the same conditions as zsh_operand() names
  // them; a name without its function would fail at completion time.
  if (offers(command, OperandCompletion::base)) {
    s += fn + "_bases() {\n"
          "  _alternative 'databases:database base name:" + fn + "_base_names' 'folders:folder:_path_files -/'\n"
          "}\n\n";
  }
  if (offers(command, OperandCompletion::list))
    s += fn + "_lists() {\n"
         "  _alternative 'lists:colour list:_path_files -g \"*.txt(-.)\"' 'folders:folder:_path_files -/'\n"
         "}\n\n";
  if (offers(command, OperandCompletion::list_or_base))
    s += fn + "_bases_or_lists() {\n"
         "  _alternative 'databases:database base name:" + fn + "_base_names' 'lists:colour list:_path_files -g \"*.txt(-.)\"' \\\n"
         "    'folders:folder:_path_files -/'\n"
         "}\n\n";
  // With -S, _arguments offers no options after a "--" word.
  s += spellings(command).empty() ? "_arguments" : "_arguments -S";
  const std::vector<Spelling> all = spellings(command);
  for (const Spelling& spelling : all) {
    const OptionSpec& option = *spelling.option;
    std::string spec;
    // The exclusion list "(- *)" drops all other options and operands once one of these two is on
    // the line.
    if (option.id == kHelpOption || option.id == kVersionOption) {
      spec = "(- *)";
    } else if (!option.alias.empty()) {
      // Each spelling excludes the other.
      spec = "(" + std::string(spelling.name == option.name ? option.alias : option.name) + ")";
    }
    // The "=-" ending tells _arguments that the value must follow the equals sign in the same
    // word.
    spec += std::string(spelling.name) + (takes_value(option) ? "=-" : "") + "[" + zsh_description(option.summary) + "]";
    if (takes_value(option)) {
      std::string value(option.value.substr(1, option.value.size() - 2));  // "<n>" -> "n"
      spec += ":" + value + ":";
      // Choices become a literal list such as "(a b)", so none may contain a space. Otherwise the
      // single space shows the value's name and offers nothing.
      spec += option.choices != nullptr ? "(" + joined(option.choices(), " ") + ")" : " ";
    }
    s += " \\\n  '" + spec + "'";
  }
  // _arguments counts operands from 1, so index 0 becomes "1"; "*" stands for all the remaining
  // ones.
  for (const Position& p : positions(command))
    s += " \\\n  '" + std::string(p.and_after ? "*" : std::to_string(p.index + 1)) + ":" + zsh_operand(fn, p.kind) + "'";
  s += "\n";
  return s;
}

// --- fish: a complete line for each option, and one for each operand,
// conditioned on its position.

std::string fish_quoted(std::string_view text) {
  // Within single quotes fish treats a backslash as an escape only before a quote or another
  // backslash, so these two characters are the ones to escape.
  std::string s = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') s += '\\';
    s += c;
  }
  return s + "'";
}

// The command substitutions stay in single quotes, so fish runs them at each completion and not
// when it loads the file. An empty string means that no line is written.
std::string fish_operand(const std::string& fn, OperandCompletion kind) {
  switch (kind) {
    case OperandCompletion::none: return "";
    case OperandCompletion::file: return "-F";
    case OperandCompletion::list: return "-a '(" + fn + "_lists; __fish_complete_directories (commandline -ct))'";
    case OperandCompletion::base: return "-a '(" + fn + "_bases; __fish_complete_directories (commandline -ct))'";
    case OperandCompletion::list_or_base:
      return "-a '(" + fn + "_bases; " + fn + "_lists; __fish_complete_directories (commandline -ct))'";
  }
  return "";
}

std::string fish_file(const CommandSpec& command) {
  const std::string fn = "_" + function_name(command);  // fish's helpers start with "__"
  const std::string name(command.name);
  const std::vector<Spelling> all = spellings(command);
  std::string s = first_line(command, "fish") + "\n";
  // commandline -opc gives the words before the cursor, the command included: after "tintab a " it
  // gives two, so the next word is operand 1.
  if (all.empty()) {
    s += "function " + fn + "_operand\n"
         "    # Every word is an operand.\n"
         "    math (count (commandline -opc)) - 1\n"
         "end\n\n";
  } else {
    // The loop starts at word 2 to leave out the command. In the second function, the first "--"
    // after contains ends its own options and the second is the word it looks for.
    s += "function " + fn + "_operand\n"
         "    # Which operand the word is: options count for none, and after \"--\" all are operands.\n"
         "    set -l n 0\n"
         "    set -l options 1\n"
         "    for word in (commandline -opc)[2..-1]\n"
         "        if test $options = 1 -a \"$word\" = --\n"
         "            set options 0\n"
         "        else if test $options = 0; or not string match -q -- '-?*' $word\n"
         "            set n (math $n + 1)\n"
         "        end\n"
         "    end\n"
         "    echo $n\n"
         "end\n\n"
         "function " + fn + "_option_word\n"
         "    # The word is an option, one that starts with $argv[1], and no \"--\" came before it.\n"
         "    string match -q -- \"$argv[1]*\" (commandline -ct); and not contains -- -- (commandline -opc)\n"
         "end\n\n";
  }
  if (offers_bases(command))
    s += "function " + fn + "_bases\n"
         "    # Database base names: X for each X.dir that has an X.pag beside it.\n"
         "    set -l token (commandline -ct)\n"
         "    for dir in $token*.dir\n"
         "        set -l base (string replace -r '\\.dir$' '' -- $dir)\n"
         "        test -f $dir -a -f $base.pag; and printf '%s\\tcolour database\\n' $base\n"
         "    end\n"
         "end\n\n";
  // One lists helper serves both kinds of operand. The tab in its output separates a candidate
  // from the description that fish shows beside it.
  if (offers(command, OperandCompletion::list) || offers(command, OperandCompletion::list_or_base))
    s += "function " + fn + "_lists\n"
         "    # Colour lists: the files named *.txt.\n"
         "    set -l token (commandline -ct)\n"
         "    for list in $token*.txt\n"
         "        test -f $list; and printf '%s\\tcolour list\\n' $list\n"
         "    end\n"
         "end\n\n";
  // Files only where an operand's line below asks for them.
  s += "complete -c " + name + " -f\n";
  for (const Spelling& spelling : all) {
    const OptionSpec& option = *spelling.option;
    const std::string spelled(spelling.name);
    if (!takes_value(option)) {
      // fish's -l wants the long name without its dashes, so "--help" becomes "help"; a spelling
      // must therefore begin with two dashes.
      s += "complete -c " + name + " -l " + spelled.substr(2) + " -d " + fish_quoted(option.summary) + "\n";
      continue;
    }
    // An option and its value are one word, "--count=3": fish's own -l would
    // also offer the value as the next word, which the command does not take.
    s += "complete -c " + name + " -n '" + fn + "_option_word -; and not string match -q -- \"*=*\" (commandline -ct)' -a " +
         fish_quoted(spelled + "=") + " -d " + fish_quoted(option.summary) + "\n";
    // Whole words such as "--count=3" are the candidates, offered only once the word starts with
    // the option and its "=". Until then the line above offers the option alone. -a splits its
    // list at spaces, so a choice must not contain one.
    if (option.choices != nullptr) {
      std::vector<std::string> words;
      for (const std::string& choice : option.choices()) words.push_back(spelled + "=" + choice);
      s += "complete -c " + name + " -n '" + fn + "_option_word " + spelled + "=' -a " + fish_quoted(joined(words, " ")) +
           "\n";
    }
  }
  for (const Position& p : positions(command)) {
    const std::string action = fish_operand(fn, p.kind);
    if (action.empty()) continue;
    // The option test keeps operands out of the way while an option is being typed. It is left out
    // for a command without options, whose file does not define that function. An operand that
    // repeats matches from its index onwards.
    s += "complete -c " + name + " -n '" + (all.empty() ? "" : "not " + fn + "_option_word -; and ") + "test (" + fn +
         "_operand) " + (p.and_after ? "-ge " : "-eq ") + std::to_string(p.index) + "' " + action + "\n";
  }
  return s;
}

// Closing before the test matters: buffered text may reach the disk only then, and a full disk
// would show up at that point. A failed open ends in the same test. The folder must exist already,
// since ofstream creates none.
bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "write_completions:  unable to write \"%s\" (error %d, %s)\n", path.c_str(), errno,
               std::strerror(errno));
  return false;
}

}  // namespace
}  // namespace tintab

// Writes three files for each of the seven commands and returns 1 if any of them could not be
// written.
int main(int argc, char** argv) {
  using namespace tintab;
  if (argc != 2) {
    std::fputs("Usage : write_completions  <share> \n", stdout);
    return 1;
  }
  const std::string out = argv[1];
  bool ok = true;
  // The builder goes in by its own address, which spellings() and first_line() compare against.
  for (const CommandSpec* command : {&kBuilderCommand, &dump_command(), &lint_command(), &diff_command(), &serve_command(), &sync_command(),
                                     &import_command()}) {
    const std::string name(command->name);
    // write() stands before "&& ok" so that it runs even after an earlier failure: every file is
    // tried and each failure reported.
    ok = write(out + "/bash-completion/completions/" + name, bash_file(*command)) && ok;
    ok = write(out + "/zsh/vendor-completions/_" + name, zsh_file(*command)) && ok;
    ok = write(out + "/fish/vendor_completions.d/" + name + ".fish", fish_file(*command)) && ok;
  }
  return ok ? 0 : 1;
}
