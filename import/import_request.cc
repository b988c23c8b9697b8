// import_request.cc - tintab-import's options and operands; see import_request.h.
#include "import_request.h"

#include <string_view>

#include "utf8_text.h"

namespace tintab {
namespace {

// The values travel as plain ints in each OptionSpec's id and are cast back in
// parse_import_arguments, so a new option needs both a row in kImportOptions and a case in the
// switch there.
enum class ImportOption { format, verbose };

std::vector<std::string> format_choices() {
  // "auto" is put first by hand because it has no row in palette_formats(); the other names follow
  // that table, so a format added there also reaches the usage text and the bad format message.
  std::vector<std::string> names = {"auto"};
  for (const PaletteFormatEntry& entry : palette_formats()) names.emplace_back(entry.name);
  return names;
}

constexpr OptionSpec kImportOptions[] = {
    {static_cast<int>(ImportOption::format), "--format", "<format>",
     "how to read the files (auto, the default: by content, then by name)", format_choices},
    {static_cast<int>(ImportOption::verbose), "--verbose", "",
     "say how each file is read, and how many colours it gave"},
};

constexpr OperandCompletion kImportOperands[] = {OperandCompletion::file};

constexpr CommandSpec kImportCommand = {"tintab-import", kImportOptions, kImportOperands, true, import_usage};

}  // namespace

const CommandSpec& import_command() { return kImportCommand; }

std::string import_usage() {
  std::string formats;
  // The bar goes before each name but the first, giving "auto|csv|json" and so on.
  for (const std::string& name : format_choices()) formats += (formats.empty() ? "" : "|") + name;
  return "Usage : tintab-import  [--format=" + formats + "] [--verbose] <file>... \n";
}

ParsedImport parse_import_arguments(const std::vector<std::string>& arguments) {
  ImportRequest request;
  // Kept apart from request.format, which stays nullopt after --format=auto; without it,
  // "--format=auto --format=csv" would pass as a single choice.
  bool format_given = false;
  // Handles one option at a time: nullopt accepts it, and a string says why it is refused.
  const auto option = [&](const OptionSpec& spec, std::string_view value,
                          std::string_view) -> std::optional<std::string> {
    switch (static_cast<ImportOption>(spec.id)) {
      case ImportOption::format: {
        if (format_given) return "give --format once";
        format_given = true;
        if (value == "auto") return std::nullopt;
        for (const PaletteFormatEntry& entry : palette_formats())
          if (entry.name == value) {
            request.format = entry.format;
            return std::nullopt;
          }
        return "bad format " + quoted_for_message(value) + ": give " + choice_words(format_choices());
      }
      case ImportOption::verbose: request.verbose = true; break;
    }
    return std::nullopt;
  };
  // An answer here ends the parse before the check for files; otherwise the operands are already
  // in request.files.
  if (std::optional<ParsedImport> answer =
          split_arguments<ImportRequest>(kImportCommand, arguments, &request.files, option))
    return *answer;
  if (request.files.empty()) return ParsedImport::answer(ParseOutcome::usage);
  return ParsedImport::to_run(std::move(request));
}

}  // namespace tintab
