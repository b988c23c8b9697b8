// list_line.h - the colour list line that shows a record, and whether a
// record has one: the line "R G B key" that tintab reads back into the very
// same record.
#ifndef TINTAB_LIST_LINE_H
#define TINTAB_LIST_LINE_H

#include <string>
#include <string_view>

#include "colour_record.h"

namespace tintab {

// Checks that a record is one that tintab could have stored from some
// colour list line: a 6-byte value of multiples of 257, and a key that is
// not empty, holds no zero byte, newline or upper-case letter, and does not
// start with white space. Returns nullptr and fills `*intensities` (the
// 8-bit values) when it is; otherwise returns why not. Such a record can be
// shown by every format that can carry its key.
const char* foreign_record_reason(std::string_view key, std::string_view value, ColourValue* intensities);

// The reason why the list line of a record that passes the check above
// cannot be read back whole, or nullptr: tintab reads a line in pieces of
// at most 511 bytes, so a longer one would read back as two.
const char* list_line_limit_reason(std::string_view key, const ColourValue& intensities);

// Both checks: whether the record's line "R G B key\n" reads back into the
// very same record. Returns nullptr and fills `*intensities` when it does;
// otherwise returns why not.
const char* unshowable_reason(std::string_view key, std::string_view value, ColourValue* intensities);

// Why no colour list line can give a colour of this name, as it is: one
// that is empty, holds a line end (LF or CR) or a zero byte, starts with
// white space (which the builder passes over), or makes a line longer than
// the builder reads at once. nullptr when the line colour_list_line() makes
// reads back as exactly this name and these intensities. Blanks after the
// first byte and a leading "!" are kept by the builder, so they pass.
const char* list_name_reason(std::string_view name, const ColourValue& intensities);

// The list line for a showable record, with its newline.
std::string colour_list_line(std::string_view key, const ColourValue& intensities);
// The same, appended to `*out`.
void append_colour_list_line(std::string* out, std::string_view key, const ColourValue& intensities);

// "R G B", the intensities as a list line starts with them.
std::string intensities_text(const ColourValue& intensities);
void append_intensities_text(std::string* out, const ColourValue& intensities);

// A CIEDE2000 difference as the tools print one: two decimals, "3.30".
std::string difference_text(double difference);
void append_difference_text(std::string* out, double difference);

}  // namespace tintab

#endif  // TINTAB_LIST_LINE_H
