// dump_request.cc - tintab-dump's options and operands; see dump_request.h.
#include "dump_request.h"

#include <optional>
#include <string_view>

#include "colour_batch.h"
#include "colour_text.h"
#include "utf8_text.h"

namespace tintab {
namespace {

using Outcome = ParseOutcome;

// Each value is stored as an int id in a row of kDumpOptions and cast back in the switch of
// parse_dump_arguments(). A new option needs both a row and a case: the switch has no default, so
// an id without a case would be accepted and do nothing.
enum class DumpOption { format, colour, near, count, unique, salvage };

// Built from output_formats() on each call, so a format added to that table is offered without a
// change here. kDumpOptions is constexpr and so holds the function, not the vector.
std::vector<std::string> format_choices() {
  std::vector<std::string> names;
  for (const FormatEntry& entry : output_formats()) names.emplace_back(entry.name);
  return names;
}

// --colour's values, and when each one paints.
constexpr Choice<PaintWhen> kPaintChoices[] = {
    {"always", PaintWhen::always},
    {"never", PaintWhen::never},
    {"auto", PaintWhen::automatic},
};

std::vector<std::string> paint_choices() { return choice_names(kPaintChoices); }

constexpr OptionSpec kDumpOptions[] = {
    {static_cast<int>(DumpOption::format), "--format", "<format>",
     "what to write (list lines by default)", format_choices},
    {static_cast<int>(DumpOption::colour), "--colour", "<when>",
     "when to paint swatches (auto: on a terminal); --color= too", paint_choices, "--color"},
    {static_cast<int>(DumpOption::near), "--near", "<colour>",
     "show the records nearest to a colour, such as #4a7a3c or oklch(0.7 0.1 200); - for colours on stdin"},
    {static_cast<int>(DumpOption::count), "--count", "<n>", "how many records --near shows, 1 to 1000 (default 5)"},
    {static_cast<int>(DumpOption::unique), "--unique", "",
     "a different name for each colour, least total difference (exact, up to 1000; --count=1)"},
    {static_cast<int>(DumpOption::salvage), "--salvage", "", "rescue what a damaged database still holds"},
};

// BASE, then colour names.
constexpr OperandCompletion kDumpOperands[] = {OperandCompletion::base, OperandCompletion::none};

constexpr CommandSpec kDumpCommand = {"tintab-dump", kDumpOptions, kDumpOperands, true, dump_usage};

ParsedArguments usage_error(std::string why) { return ParsedArguments::answer(Outcome::error, std::move(why)); }

}  // namespace

const CommandSpec& dump_command() { return kDumpCommand; }

std::string dump_usage() {
  const std::string format = "[--format=" + format_names("|") + "] [--colour=always|never|auto]";
  return "Usage : tintab-dump  " + format + " <base> [<name>...] \n" +
         "        tintab-dump  " + format + " --near=<colour> [--count=<n>] <base> \n" +
         "        tintab-dump  " + format + " --near=- [--count=<n> | --unique] <base> < colours \n" +
         "        tintab-dump  --salvage <base> \n";
}

// Works in two passes. The `option` lambda only notes what each option says; the rules on which
// options go together wait until all are read, so --count=3 may come before --near. The request's
// mode is chosen last, from combinations already checked.
ParsedArguments parse_dump_arguments(const std::vector<std::string>& arguments) {
  DumpRequest request;
  std::vector<std::string> operands;
  // Optional, since every ColourValue, black included, is a possible target and none can stand for
  // "not given". `count` is optional for a like reason: --unique alone is accepted, while --unique
  // --count=5 is refused, though 5 is also the default.
  std::optional<ColourValue> near;
  bool near_batch = false;
  std::optional<int> count;
  bool unique = false;
  bool salvage = false;
  // Returns the complaint as text, or nullopt when the option is accepted.
  const auto option = [&](const OptionSpec& spec, std::string_view value,
                          std::string_view arg) -> std::optional<std::string> {
    switch (static_cast<DumpOption>(spec.id)) {
      case DumpOption::colour: {
        const Choice<PaintWhen>* choice = find_choice(kPaintChoices, value);
        if (choice == nullptr) return unknown_option(arg);
        request.paint = choice->value;
        break;
      }
      case DumpOption::near: {
        // Each branch undoes the other, so the last --near wins and a single target and the batch
        // are never both set: --near=- --near=#4a7a3c leaves one colour and no reading of standard
        // input.
        if (value == "-") {
          near_batch = true;
          near.reset();
          break;
        }
        const ColourReading reading = read_colour(value);
        if (reading.outcome != ColourOutcome::colour)
          return "bad colour " + quoted_for_message(value) + " for --near: " + reading.why;
        near = reading.colour;
        near_batch = false;
        break;
      }
      case DumpOption::count: {
        int n;
        // Four digits are just enough for kMostNearCount, 1000; a limit above 9999 needs a larger
        // digit count here too. `n` is read only after a successful parse.
        if (!parse_number(value, 4, 1, kMostNearCount, &n))
          return "bad count " + quoted_for_message(value) + " for --count: give a whole number from 1 to " +
                 std::to_string(kMostNearCount);
        count = n;
        break;
      }
      case DumpOption::format: {
        const FormatEntry* format = find_format(value);
        if (format == nullptr) return "bad format " + quoted_for_message(value) + " for --format: give " + format_choice();
        request.format = format;
        break;
      }
      case DumpOption::unique: unique = true; break;
      case DumpOption::salvage: salvage = true; break;
    }
    return std::nullopt;
  };
  // An answer ends the parse here, before operands or combinations are looked at.
  if (std::optional<ParsedArguments> answer = split_arguments<DumpRequest>(kDumpCommand, arguments, &operands, option))
    return *answer;
  // Comes before the combination checks, so --unique with no base gets the usage answer, not the
  // complaint about --near. It also makes operands[0] valid below.
  if (operands.empty()) return ParsedArguments::answer(Outcome::usage);
  const bool nearest = near || near_batch;
  if (count && !nearest) return usage_error("--count goes with --near");
  if (unique && !nearest) return usage_error("--unique goes with --near");
  if (unique && count && *count != 1) return usage_error("--unique goes with --count=1");
  // The first operand is the base, so a size above 1 means that names were given.
  if (nearest && operands.size() > 1) return usage_error("--near takes no names");
  if (salvage && (nearest || count || unique || !request.format->takes_salvage))
    return usage_error("--salvage goes with no other option");
  if (salvage && operands.size() > 1) return usage_error("--salvage takes no names");

  // Nothing below can fail. With a base alone no branch is taken, and the mode keeps its default,
  // every_record.
  request.base = operands[0];
  if (salvage) {
    request.mode = DumpMode::salvage;
  } else if (nearest) {
    request.mode = DumpMode::near;
    if (near) request.near_target = *near;
    request.near_batch = near_batch;
    request.unique = unique;
    // --unique gives 1 whether or not --count=1 was typed; otherwise a missing --count gives 5.
    request.count = unique ? 1 : count.value_or(kDefaultNearCount);
  } else if (operands.size() > 1) {
    request.mode = DumpMode::names;
    // Operands c, red, blue give base c and the names red and blue, in the order typed.
    request.names.assign(operands.begin() + 1, operands.end());
  }
  return ParsedArguments::to_run(std::move(request));
}

}  // namespace tintab
