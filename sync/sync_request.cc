// sync_request.cc - tintab-sync's options and operand; see sync_request.h.
#include "sync_request.h"

#include <optional>
#include <string_view>

namespace tintab {
namespace {

// Turns the argument list into a request or a ready answer, driven by one constant option table.
// The enum values serve as ids in that table, and the parser's callback switches on them to set
// flags in the request, so a new option needs an enum value, a table row and a case.
enum class SyncOption { dry_run, replace_damaged };

constexpr OptionSpec kSyncOptions[] = {
    {static_cast<int>(SyncOption::dry_run), "--dry-run", "", "show what would change, and change nothing"},
    {static_cast<int>(SyncOption::replace_damaged), "--replace-damaged", "",
     "build over a database that is damaged, instead of refusing it"},
};

constexpr OperandCompletion kSyncOperands[] = {OperandCompletion::list};

constexpr CommandSpec kSyncCommand = {"tintab-sync", kSyncOptions, kSyncOperands, false, sync_usage};

}  // namespace

const CommandSpec& sync_command() { return kSyncCommand; }

std::string sync_usage() { return "Usage : tintab-sync  [--dry-run] [--replace-damaged] <list> \n"; }

ParsedSync parse_sync_arguments(const std::vector<std::string>& arguments) {
  SyncRequest request;
  std::vector<std::string> operands;
  const auto option = [&](const OptionSpec& spec, std::string_view, std::string_view) -> std::optional<std::string> {
    switch (static_cast<SyncOption>(spec.id)) {
      case SyncOption::dry_run: request.dry_run = true; break;
      case SyncOption::replace_damaged: request.replace_damaged = true; break;
    }
    return std::nullopt;
  };
  // The call fills operands and, through the callback, request; an answer from it ends the parse
  // before the operands are counted.
  if (std::optional<ParsedSync> answer = split_arguments<SyncRequest>(kSyncCommand, arguments, &operands, option))
    return *answer;
  // No operand gives the usage outcome, while two or more are an error with its own message.
  if (operands.empty()) return ParsedSync::answer(ParseOutcome::usage);
  if (operands.size() != 1) return ParsedSync::answer(ParseOutcome::error, "give one colour list");
  request.list = operands[0];
  return ParsedSync::to_run(std::move(request));
}

}  // namespace tintab
