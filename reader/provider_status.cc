// provider_status.cc - the provider's error after a call; see provider_status.h.
#include "provider_status.h"

#include <cerrno>
#include <string>

#include "error_text.h"
#include "ndbm_api.h"

namespace tintab {

// Turns the errors left by a call that gave no datum into a ReadStatus. clear_provider_error() has
// to run before that call, or a stale GDBM_ITEM_NOT_FOUND would pass for the end of the data.
void clear_provider_error() {
  gdbm_errno = GDBM_NO_ERROR;
  errno = 0;
}

ReadStatus status_after_no_datum(std::size_t records_read) {
  // Both codes are saved first, since later library calls may change them.
  const int code = gdbm_errno;
  const int err = errno;
  ReadStatus status;
  status.records_read = records_read;
  if (code == GDBM_ITEM_NOT_FOUND) return status;
  status.provider_error = code != GDBM_NO_ERROR ? code : GDBM_UNKNOWN_ERROR;
  status.reason = gdbm_strerror(status.provider_error);
  if (gdbm_check_syserr(status.provider_error) && err != 0) {
    status.system_error = err;
    status.reason += std::string(" (") + errno_text(err) + ")";
  }
  return status;
}

ReadStatus status_after_failed_fetch(std::size_t records_read) {
  ReadStatus status = status_after_no_datum(records_read);
  // Only the not-found case arrives here as ok.
  if (status.ok()) {
    status.provider_error = GDBM_ITEM_NOT_FOUND;
    status.reason = "a record the walk listed cannot be fetched";
  }
  return status;
}

}  // namespace tintab
