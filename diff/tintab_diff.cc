// tintab_diff.cc - the run of tintab-diff.
//
//   tintab-diff [--format=list|json|html] [--update] OLD NEW
//
// Loads each operand's records (diff_operand.h), compares them
// (record_diff.h), writes each difference in key byte order
// (diff_output.h), or the release page of them (release_page.h), and one
// line of counts on stderr. A list line on a terminal has its names escaped
// (escape_for_terminal()); sent to a file or a pipe, it keeps every byte.
#include "tintab_diff.h"

#include <cstdio>
#include <string>
#include <vector>

#include "diff_operand.h"
#include "diff_output.h"
#include "command_line.h"
#include "diff_request.h"
#include "release_page.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// The JSON array of the differences, one object a line; false after a key
// that JSON cannot carry, which is reported and left out.
bool differences_json(const char* program, const DiffResult& result, bool for_html_script, std::string* out) {
  bool whole = true;
  *out += "[";
  const char* separator = "\n";
  for (const Difference& d : result.differences) {
    if (!is_valid_utf8(d.key) || !is_valid_utf8(d.old_key) || !is_valid_utf8(d.spelling) || !is_valid_utf8(d.old_spelling)) {
      std::fprintf(stderr, "%s:  record \"%s\" cannot be shown: its key is not valid UTF-8\n", program,
                   escape_for_message(d.key).c_str());
      whole = false;
      continue;
    }
    *out += separator;
    *out += difference_json(d, for_html_script);
    separator = ",\n";
  }
  *out += "\n]";
  return whole;
}

// The last part of an operand's path, as the release page's title names it.
std::string last_part(const std::string& path) {
  const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the differences; false after a key that JSON or the page cannot
// carry, which is reported and left out.
bool write_differences(const char* program, const DiffRequest& request, const DiffResult& result, bool spellings) {
  if (request.format == DiffFormat::list) {
    // On a terminal, the names are escaped; the rest of a line is digits,
    // words and a tab, which the escape leaves as they are. In large
    // writes: a write a line is most of the time of a large diff.
    const bool terminal = is_terminal(stdout);
    std::string lines, line;
    for (const Difference& d : result.differences) {
      if (terminal) {
        line.clear();
        append_difference_line(d, &line);
        lines += escape_for_terminal(std::string_view(line).substr(0, line.size() - 1));
        lines += '\n';
      } else {
        append_difference_line(d, &lines);
      }
      if (lines.size() >= 1 << 16) {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        lines.clear();
      }
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return true;
  }
  std::string json;
  const bool whole = differences_json(program, result, request.format == DiffFormat::html, &json);
  if (request.format == DiffFormat::json) {
    json += "\n";
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else {
    write_release_page({last_part(request.old_operand), last_part(request.new_operand), spellings, std::move(json)}, stdout);
  }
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
  const bool spellings = old_records.list && new_records.list && !request.update;
  const DiffResult result = diff_records(old_records.records, new_records.records, {request.update, spellings});
  const bool whole = write_differences(program, request, result, spellings);
  if (!flush_output(program)) return 2;
  std::fprintf(stderr, "%s:  %s\n", program, diff_summary(result.counts, spellings).c_str());
  if (!whole) return 2;
  return result.differences.empty() ? 0 : 1;
}

}  // namespace

int run_tintab_diff(int argc, char** argv) {
  return run_command(argc, argv, diff_command(), parse_diff_arguments, {stderr, 2}, run_request);
}

}  // namespace tintab
