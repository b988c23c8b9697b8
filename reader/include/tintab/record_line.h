// record_line.h - the name that programs written against tintab 1.0
// include; the functions it declared are in list_line.h.
#ifndef TINTAB_RECORD_LINE_H
#define TINTAB_RECORD_LINE_H

#include "list_line.h"

#endif  // TINTAB_RECORD_LINE_H
