// list_line.h - the colour list line that shows a record, and whether a
// record has one: the line "R G B key" that tintab reads back into the very
// same record.
#ifndef TINTAB_LIST_LINE_H
#define TINTAB_LIST_LINE_H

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

}  // namespace tintab

#endif  // TINTAB_LIST_LINE_H
