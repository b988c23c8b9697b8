// tintab_diff.cc - the run of tintab-diff.
//
//   tintab-diff [--format=list|json] [--update] OLD NEW
//
// Loads each operand's records (diff_operand.h), compares them
// (record_diff.h), writes each difference in key byte order
// (diff_output.h) and one line of counts on stderr. A list line on a
// terminal has its names escaped (escape_for_terminal()); sent to a file or
// a pipe, it keeps every byte.
#include "tintab_diff.h"

#include <cstdio>
#include <string>
#include <vector>

#include "diff_operand.h"
#include "diff_output.h"
#include "command_line.h"
#include "diff_request.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// Writes the differences; false after a key that JSON cannot carry, which
// is reported and left out.
bool write_differences(const char* program, const DiffResult& result, DiffFormat format) {
  bool whole = true;
  if (format == DiffFormat::list) {
    // On a terminal, the names are escaped; the rest of a line is digits,
    // words and a tab, which the escape leaves as they are.
    const bool terminal = is_terminal(stdout);
    for (const Difference& d : result.differences) {
      std::string line = difference_line(d);
      if (terminal) line = escape_for_terminal(std::string_view(line).substr(0, line.size() - 1)) + '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return whole;
  }
  std::fputs("[", stdout);
  const char* separator = "\n";
  for (const Difference& d : result.differences) {
    if (!is_valid_utf8(d.key) || !is_valid_utf8(d.old_key)) {
      std::fprintf(stderr, "%s:  record \"%s\" cannot be shown: its key is not valid UTF-8\n", program,
                   escape_for_message(d.key).c_str());
      whole = false;
      continue;
    }
    std::fputs(separator, stdout);
    std::fputs(difference_json(d).c_str(), stdout);
    separator = ",\n";
  }
  std::fputs("\n]\n", stdout);
  return whole;
}

int run_request(const char* program, const DiffRequest& request) {
  const OperandRecords old_records = load_operand(program, request.old_operand);
  if (!old_records.trouble.empty()) {
    std::fprintf(stderr, "%s\n", old_records.trouble.c_str());
    return 2;
  }
  const OperandRecords new_records = load_operand(program, request.new_operand);
  if (!new_records.trouble.empty()) {
    std::fprintf(stderr, "%s\n", new_records.trouble.c_str());
    return 2;
  }
  for (const OperandRecords* operand : {&old_records, &new_records})
    if (!operand->note.empty()) std::fprintf(stderr, "%s\n", operand->note.c_str());
  const DiffResult result = diff_records(old_records.records, new_records.records, request.update);
  const bool whole = write_differences(program, result, request.format);
  if (!flush_output(program)) return 2;
  std::fprintf(stderr, "%s:  %s\n", program, diff_summary(result.counts).c_str());
  if (!whole) return 2;
  return result.differences.empty() ? 0 : 1;
}

}  // namespace

int run_tintab_diff(int argc, char** argv) {
  return run_command(argc, argv, diff_command(), parse_diff_arguments, {stderr, 2}, run_request);
}

}  // namespace tintab
