// error_text.h - the words a message gives for a system error, and for a
// database that the provider would not open.
#ifndef TINTAB_ERROR_TEXT_H
#define TINTAB_ERROR_TEXT_H

#include <cstring>

#include "ndbm_api.h"

namespace tintab {

// The system's text for an errno value, or "?" when it has none.
inline const char* errno_text(int err) {
  const char* text = strerrordesc_np(err);
  return text != nullptr ? text : "?";
}

// The reason to give for a failed dbm_open() that left `err` in errno: the
// system's text for it, unless it is 0. gdbm leaves errno at 0 when it
// rejects files that are not its own and keeps its reason in gdbm_errno;
// when it gives neither, the files were not recognised as a database at all.
inline const char* dbm_open_failure_text(int err) {
  if (err != 0) return errno_text(err);
  if (gdbm_errno != GDBM_NO_ERROR) return gdbm_strerror(gdbm_errno);
  return "unrecognised database files";
}

}  // namespace tintab

#endif  // TINTAB_ERROR_TEXT_H
