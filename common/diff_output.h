// diff_output.h - how tintab-diff writes a difference: as a line that people
// read and cut/awk take apart, or as a JSON object. Pure: no I/O.
#ifndef TINTAB_DIFF_OUTPUT_H
#define TINTAB_DIFF_OUTPUT_H

#include <string>

#include "record_diff.h"

namespace tintab {

enum class DiffFormat { list, json, html };

// Appends the list line of a difference, with its newline, to `*out`:
//   + R G B key                       added
//   - R G B key                       removed
//   > R G B key<TAB>from OLDKEY       renamed: the same colour under a new key
//   ~ R G B key<TAB>from R G B dE00 D recoloured: the old colour, and CIEDE2000 to two decimals
//   = R G B NAME<TAB>from OLDNAME     respelled: the same key and colour, the name
//                                     as each list spells it
// Without its first two bytes, an added line is the list line of the record,
// and a respelled one the new list's line.
void append_difference_line(const Difference& d, std::string* out);
std::string difference_line(const Difference& d);

// The JSON object of a difference, with no newline; names must be valid
// UTF-8. With `for_html_script`, the strings can stand in a <script> element.
//   {"kind":"added|removed","name":KEY,"colour":"#rrggbb"}
//   {"kind":"renamed","name":KEY,"old_name":OLDKEY,"colour":"#rrggbb"}
//   {"kind":"recoloured","name":KEY,"colour":"#rrggbb","old_colour":"#rrggbb","difference":D}
//   {"kind":"respelled","name":KEY,"spelling":NAME,"old_spelling":OLDNAME,"colour":"#rrggbb"}
std::string difference_json(const Difference& d, bool for_html_script = false);

// The summary for stderr, without the program's name or a newline. The
// respelled count is there when `spellings` is (both operands are lists).
std::string diff_summary(const DiffCounts& counts, bool spellings = false);

}  // namespace tintab

#endif  // TINTAB_DIFF_OUTPUT_H
