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
  // An empty text or a lone point has no digit, yet strtod would read either as 0, which here
  // means "seek none". Forms such as "5." and ".5" do pass.
  if (text.empty() || text.size() > 12 || text == ".") return false;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      // strtod stops at a second point, so "1.2.3" would otherwise be taken as 1.2.
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      // Keeps out what strtod itself would accept: signs, exponents, hexadecimal, "inf" and "nan".
      return false;
    }
  }
  // Copied into a string because strtod needs a terminating NUL, which a string_view does not
  // promise.
  const double d = std::strtod(std::string(text).c_str(), nullptr);
  // The limit itself passes: "100" is taken, "100.5" refused. On each refusal *value is left as it
  // was.
  if (d > kMostNearDistance) return false;
  *value = d;
  return true;
}

// A count from 1 to 10^15, in plain digits.
bool parse_count(std::string_view text, std::uint64_t* value) {
  // Refusing a leading zero rules out "0", which in LintRequest means no cap, and also forms like
  // "007". Fifteen digits at most keep n far below the 64-bit limit, so the sum below cannot
  // overflow.
  if (text.empty() || text.size() > 15 || text[0] == '0') return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // "250" builds up as 2, 25, 250.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = n;
  return true;
}

// The values serve as the ids in kLintOptions. The no_ options must stay together at the end, in
// the order of kSwitchedOff, because parse_lint_arguments() finds their kind by subtracting
// no_byte_order_mark.
enum class LintOption {
  format,
  distance,
  baseline,
  allow,
  max_findings,
  no_byte_order_mark,
  no_look_alike,
  no_plural,
  no_stopword,
  no_word_order,
  no_same_colour,
};

// The kind each --no-KIND option switches off.
constexpr FindingKind kSwitchedOff[] = {FindingKind::byte_order_mark, FindingKind::look_alike, FindingKind::plural,
                                        FindingKind::stopword,        FindingKind::word_order, FindingKind::same_colour};

// Both the lookup of --format's value and the choices named in its error message come from this
// table; the usage text does not.
constexpr Choice<LintFormat> kFormatChoices[] = {
    {"text", LintFormat::text},
    {"json", LintFormat::json},
    {"github", LintFormat::github},
    {"sarif", LintFormat::sarif},
};

std::vector<std::string> format_choices() { return choice_names(kFormatChoices); }

// Each id is cast back to LintOption in parse_lint_arguments(). An option added here without a
// case there falls to the default branch, which takes it for a --no-KIND option.
constexpr OptionSpec kLintOptions[] = {
    {static_cast<int>(LintOption::format), "--format", "<format>",
     "write findings as text lines (default), json lines, github commands, sarif", format_choices},
    {static_cast<int>(LintOption::distance), "--distance", "<d>",
     "report colours nearer than <d> by CIEDE2000 (default 1; 0: none)"},
    {static_cast<int>(LintOption::baseline), "--baseline", "<old>",
     "report only findings that the list or database <old> does not have"},
    {static_cast<int>(LintOption::allow), "--allow", "<file>",
     "accept the pairs of names in <file>: two names a line, a tab between"},
    {static_cast<int>(LintOption::max_findings), "--max-findings", "<n>", "stop after <n> findings"},
    {static_cast<int>(LintOption::no_byte_order_mark), "--no-byte-order-mark", "",
     "do not report a byte-order mark at the start of a list"},
    {static_cast<int>(LintOption::no_look_alike), "--no-look-alike", "",
     "do not report names equal but for case, accents, spacing, punctuation"},
    {static_cast<int>(LintOption::no_plural), "--no-plural", "", "do not report names equal but for a plural \"s\""},
    {static_cast<int>(LintOption::no_stopword), "--no-stopword", "",
     "do not report names equal but for stopwords (\"of\", \"the\"...)"},
    {static_cast<int>(LintOption::no_word_order), "--no-word-order", "",
     "do not report two-word names with their words swapped"},
    {static_cast<int>(LintOption::no_same_colour), "--no-same-colour", "",
     "do not report one colour under two names (then they are near duplicates)"},
};

constexpr OperandCompletion kLintOperands[] = {OperandCompletion::list};

constexpr CommandSpec kLintCommand = {"tintab-lint", kLintOptions, kLintOperands, true, lint_usage};

}  // namespace

const CommandSpec& lint_command() { return kLintCommand; }

std::string lint_usage() {
  // Written out by hand, so a new format or option has to be added here as well as in the tables
  // above.
  return "Usage : tintab-lint  [--format=text|json|github|sarif] [--distance=<d>] [--baseline=<old>] [--allow=<file>] [--max-findings=<n>] "
         "[--no-<kind>]... <list>... \n";
}

ParsedLint parse_lint_arguments(const std::vector<std::string>& arguments) {
  LintRequest request;
  // Handles one option: returns the error message for a bad value, or nullopt once the value is
  // stored in `request`.
  const auto option = [&](const OptionSpec& spec, std::string_view value, std::string_view) -> std::optional<std::string> {
    const auto id = static_cast<LintOption>(spec.id);
    switch (id) {
      case LintOption::format: {
        const Choice<LintFormat>* choice = find_choice(kFormatChoices, value);
        if (choice == nullptr)
          return "bad format " + quoted_for_message(value) + " for --format: give " + choice_words(format_choices());
        request.format = choice->value;
        break;
      }
      case LintOption::distance:
        // The distance is written only on success, so without the option it stays at LintRequest's
        // default of 1.
        if (!parse_distance(value, &request.distance))
          return "bad distance " + quoted_for_message(value) + " for --distance: give a number from 0 to 100, such as 1 or 2.5";
        break;
      case LintOption::baseline:
        // An empty string in the request stands for "no baseline", so "--baseline=" would
        // otherwise pass silently as if the option had not been given.
        if (value.empty()) return std::string("--baseline needs a colour list or a database: --baseline=<old>");
        request.baseline = std::string(value);
        break;
      case LintOption::allow:
        if (value.empty()) return std::string("--allow needs a file of allowed pairs: --allow=<file>");
        request.allow = std::string(value);
        break;
      case LintOption::max_findings:
        if (!parse_count(value, &request.max_findings))
          return "bad count " + quoted_for_message(value) + " for --max-findings: give a whole number from 1 up";
        break;
      default:
        // For --no-stopword, id 8 less 5 gives 3, and kSwitchedOff[3] is FindingKind::stopword,
        // whose place in `off` is then set.
        request.off[static_cast<std::size_t>(
            kSwitchedOff[static_cast<int>(id) - static_cast<int>(LintOption::no_byte_order_mark)])] = true;
        break;
    }
    return std::nullopt;
  };
  // Fills request.lists and calls `option` for the options; an answer returned here ends the
  // parse.
  if (std::optional<ParsedLint> answer = split_arguments<LintRequest>(kLintCommand, arguments, &request.lists, option))
    return *answer;
  // Options alone are not enough: without a list the outcome is the usage.
  if (request.lists.empty()) return ParsedLint::answer(ParseOutcome::usage);
  return ParsedLint::to_run(std::move(request));
}

}  // namespace tintab
