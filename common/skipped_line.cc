// skipped_line.cc - the builder's words for a skipped line; see skipped_line.h.
#include "skipped_line.h"

#include <cinttypes>
#include <cstdio>

#include "message.h"

namespace tintab {

void report_skipped_line(std::int64_t line_number, const ColourLine& line) {
  switch (line.kind) {
    case LineKind::comment:
    case LineKind::entry: return;
    case LineKind::syntax_error: print_message("syntax error on line %" PRId64 "\n", line_number); break;
    case LineKind::out_of_range:
      print_message("value for %.*s out of range\n", static_cast<int>(line.name.size()), line.name.data());
      break;
  }
  std::fflush(stderr);
}

}  // namespace tintab
