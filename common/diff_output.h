// diff_output.h - how tintab-diff writes a difference: as a line that people
// read and cut/awk take apart, or as a JSON object. Pure: no I/O.
#ifndef TINTAB_DIFF_OUTPUT_H
#define TINTAB_DIFF_OUTPUT_H

#include <string>

#include "record_diff.h"

namespace tintab {

enum class DiffFormat { list, json };

// The list line of a difference, with its newline:
//   + R G B key                       added
//   - R G B key                       removed
//   > R G B key<TAB>from OLDKEY       renamed: the same colour under a new key
//   ~ R G B key<TAB>from R G B dE00 D recoloured: the old colour, and CIEDE2000 to two decimals
// Without its first two bytes, an added line is the list line of the record.
std::string difference_line(const Difference& d);

// The JSON object of a difference, with no newline; keys must be valid UTF-8:
//   {"kind":"added|removed","name":KEY,"colour":"#rrggbb"}
//   {"kind":"renamed","name":KEY,"old_name":OLDKEY,"colour":"#rrggbb"}
//   {"kind":"recoloured","name":KEY,"colour":"#rrggbb","old_colour":"#rrggbb","difference":D}
std::string difference_json(const Difference& d);

// The summary for stderr, without the program's name or a newline.
std::string diff_summary(const DiffCounts& counts);

}  // namespace tintab

#endif  // TINTAB_DIFF_OUTPUT_H
