// tintab_dump.h - shows what a colour database holds, as lines that tintab
// reads back: `tintab-dump [--colour=always|never|auto] BASE [NAME...]`.
#ifndef TINTAB_TINTAB_DUMP_H
#define TINTAB_TINTAB_DUMP_H

#include <string>
#include <string_view>

#include "colour_record.h"

namespace tintab {

// Checks that a record could have come from a colour list, so that its line
// "R G B key\n" reads back into the very same record. Returns nullptr and
// fills `*intensities` (the 8-bit values) when it can; otherwise returns why not.
const char* unshowable_reason(std::string_view key, std::string_view value, ColourValue* intensities);

// The list line for a showable record, with its newline.
std::string colour_list_line(std::string_view key, const ColourValue& intensities);

// `text` with control bytes, quotes and backslashes escaped for a message.
std::string escape_for_message(std::string_view text);

// The whole run of tintab-dump; returns the exit status.
int run_tintab_dump(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_DUMP_H
