// provider_status.h - tells the end of the data from an error of the
// provider's, after a gdbm or ndbm call that answered with no datum, and
// checks a whole gdbm file for damage.
#ifndef TINTAB_PROVIDER_STATUS_H
#define TINTAB_PROVIDER_STATUS_H

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ndbm_api.h"
#include "owners.h"
#include "read_results.h"

namespace tintab {

// Clears the provider's and the system's error before a call, so that what
// they hold after it is that call's.
inline void clear_provider_error() {
  gdbm_errno = GDBM_NO_ERROR;
  errno = 0;
}

// The status of a call that answered with no datum: whole when the provider
// said there was no such item (the end of a walk, a missing key), an error
// otherwise. gdbm sets gdbm_errno on every failure; one that leaves it
// unset is taken as an error too, never as the end of the data.
inline ReadStatus status_after_no_datum(std::size_t records_read) {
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

// The status of a fetch that found nothing for a key that a walk has just
// listed: that is damage too, whatever the provider says.
inline ReadStatus status_after_failed_fetch(std::size_t records_read) {
  ReadStatus status = status_after_no_datum(records_read);
  if (status.ok()) {
    status.provider_error = GDBM_ITEM_NOT_FOUND;
    status.reason = "a record the walk listed cannot be fetched";
  }
  return status;
}

// Reads every bucket of an open gdbm file and the key of every record in
// it, then checks its table of free space. Returns ok, or the first error
// the provider reported. With `records`, each record's value is read too
// and the records are kept there, in the provider's order; without, values
// are not read: bytes that another writer chose are no damage of the
// file's. The builder runs this before it stores into a database it did
// not make itself, and --salvage to tell a whole database from a damaged one.
inline ReadStatus check_every_bucket(GDBM_FILE file,
                                     std::vector<std::pair<std::string, std::string>>* records = nullptr) {
  std::size_t visited = 0;
  if (records != nullptr) records->clear();
  clear_provider_error();
  datum key = gdbm_firstkey(file);
  while (key.dptr != nullptr) {
    if (records != nullptr) {
      clear_provider_error();
      const datum value = gdbm_fetch(file, key);
      if (value.dptr == nullptr) {
        std::free(key.dptr);
        return status_after_failed_fetch(visited);
      }
      records->emplace_back(std::string(key.dptr, static_cast<std::size_t>(key.dsize)),
                            std::string(value.dptr, static_cast<std::size_t>(value.dsize)));
      std::free(value.dptr);
    }
    ++visited;
    clear_provider_error();
    const datum next = gdbm_nextkey(file, key);
    std::free(key.dptr);
    key = next;
  }
  ReadStatus status = status_after_no_datum(visited);
  if (!status.ok()) return status;
  clear_provider_error();
  if (gdbm_avail_verify(file) == 0) return status;
  if (gdbm_errno == GDBM_NO_ERROR || gdbm_errno == GDBM_ITEM_NOT_FOUND) gdbm_errno = GDBM_BAD_AVAIL;
  return status_after_no_datum(visited);
}

}  // namespace tintab

#endif  // TINTAB_PROVIDER_STATUS_H
