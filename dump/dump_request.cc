// dump_request.cc - tintab-dump's options and operands; see dump_request.h.
#include "dump_request.h"

#include <optional>
#include <string_view>

#include "colour_text.h"
#include "utf8_text.h"

namespace tintab {
namespace {

using Outcome = ParseOutcome;

ParsedArguments usage_error(std::string why) { return ParsedArguments::answer(Outcome::error, std::move(why)); }

}  // namespace

std::string dump_usage() {
  const std::string format = "[--format=" + format_names("|") + "] [--colour=always|never|auto]";
  return "Usage : tintab-dump  " + format + " <base> [<name>...] \n" +
         "        tintab-dump  " + format + " --near=<colour> [--count=<n>] <base> \n" +
         "        tintab-dump  --salvage <base> \n";
}

ParsedArguments parse_dump_arguments(const std::vector<std::string>& arguments) {
  DumpRequest request;
  std::vector<std::string> operands;
  std::optional<ColourValue> near;
  std::optional<int> count;
  bool salvage = false;
  const auto option = [&](std::string_view arg) -> std::optional<ParsedArguments> {
    if (arg == "--colour=auto" || arg == "--color=auto") {
      request.colour = ColourMode::automatic;
    } else if (arg == "--colour=always" || arg == "--color=always") {
      request.colour = ColourMode::always;
    } else if (arg == "--colour=never" || arg == "--color=never") {
      request.colour = ColourMode::never;
    } else if (arg.starts_with("--near=")) {
      ColourValue c;
      if (!parse_colour(arg.substr(7), &c))
        return usage_error("bad colour " + quoted_for_message(arg.substr(7)) +
                           " for --near: give #rrggbb, rrggbb, #rgb, R,G,B, R G B or rgb(R, G, B), each from 0 to 255");
      near = c;
    } else if (arg.starts_with("--count=")) {
      int n;
      if (!parse_number(arg.substr(8), 4, 1, kMostNearCount, &n))
        return usage_error("bad count " + quoted_for_message(arg.substr(8)) + " for --count: give a whole number from 1 to " +
                           std::to_string(kMostNearCount));
      count = n;
    } else if (arg.starts_with("--format=")) {
      const FormatEntry* format = find_format(arg.substr(9));
      if (format == nullptr)
        return usage_error("bad format " + quoted_for_message(arg.substr(9)) + " for --format: give " + format_choice());
      request.format = format;
    } else if (arg == "--salvage") {
      salvage = true;
    } else if (arg == "--help") {
      return ParsedArguments::answer(Outcome::help);
    } else {
      return usage_error("unknown option " + quoted_for_message(arg));
    }
    return std::nullopt;
  };
  if (std::optional<ParsedArguments> answer = split_arguments<DumpRequest>(arguments, &operands, option))
    return *answer;
  if (operands.empty()) return ParsedArguments::answer(Outcome::usage);
  if (count && !near) return usage_error("--count goes with --near");
  if (near && operands.size() > 1) return usage_error("--near takes no names");
  if (salvage && (near || count || !request.format->takes_salvage))
    return usage_error("--salvage goes with no other option");
  if (salvage && operands.size() > 1) return usage_error("--salvage takes no names");

  request.base = operands[0];
  if (salvage) {
    request.mode = DumpMode::salvage;
  } else if (near) {
    request.mode = DumpMode::near;
    request.near = *near;
    request.count = count.value_or(kDefaultNearCount);
  } else if (operands.size() > 1) {
    request.mode = DumpMode::names;
    request.names.assign(operands.begin() + 1, operands.end());
  }
  return ParsedArguments::to_run(std::move(request));
}

}  // namespace tintab
