// error_text.cc - the words for system and provider errors; see error_text.h.
#include "error_text.h"

#include <cstring>

#include "ndbm_api.h"

namespace tintab {

const char* errno_text(int err) {
  const char* text = strerrordesc_np(err);
  return text != nullptr ? text : "?";
}

const char* dbm_open_failure_text(int err) {
  if (err != 0) return errno_text(err);
  if (gdbm_errno != GDBM_NO_ERROR) return gdbm_strerror(gdbm_errno);
  return "unrecognised database files";
}

}  // namespace tintab
