// provider_status.h - tells the end of the data from an error of the
// provider's, after a gdbm or ndbm call that answered with no datum, and
// checks a whole gdbm file for damage.
#ifndef TINTAB_PROVIDER_STATUS_H
#define TINTAB_PROVIDER_STATUS_H

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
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

// The most records that a walk of a .pag of `file_bytes` bytes can list:
// each record takes at least a 24-byte element of a bucket. A damaged bucket
// directory can send the provider's walk round in circles; past this bound
// it is stopped, as damage.
inline std::size_t most_records_in(off_t file_bytes) {
  return file_bytes > 0 ? static_cast<std::size_t>(file_bytes) / 24 + 1 : 1;
}

// Damage that tintab sees in the provider's walk itself, with its reason.
inline ReadStatus walk_damage(const char* reason, std::size_t records_read) {
  ReadStatus status;
  status.provider_error = GDBM_BAD_DIR_ENTRY;
  status.reason = reason;
  status.records_read = records_read;
  return status;
}

inline ReadStatus listed_twice(std::size_t records_read) {
  return walk_damage("the walk lists a record twice", records_read);
}

inline ReadStatus endless_walk(std::size_t records_read) {
  return walk_damage("the walk does not end: it lists more records than the file can hold", records_read);
}

// True when `records` holds one key twice.
inline bool lists_a_key_twice(const std::vector<std::pair<std::string, std::string>>& records) {
  std::vector<std::string_view> keys;
  keys.reserve(records.size());
  for (const auto& record : records) keys.push_back(record.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// True when a walk of `file` lists one key twice, given the hashes of the
// keys it listed: only keys whose hashes are equal are read again, whole.
inline bool lists_a_key_twice(GDBM_FILE file, std::vector<std::size_t> hashes) {
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::size_t> shared;
  for (std::size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (shared.empty() || shared.back() != hashes[i])) shared.push_back(hashes[i]);
  if (shared.empty()) return false;
  std::vector<std::string> keys;
  std::size_t visited = 0;
  for (datum key = gdbm_firstkey(file); key.dptr != nullptr && visited <= hashes.size(); ++visited) {
    const std::string_view k(key.dptr, static_cast<std::size_t>(key.dsize));
    if (std::binary_search(shared.begin(), shared.end(), std::hash<std::string_view>()(k))) keys.emplace_back(k);
    const datum next = gdbm_nextkey(file, key);
    std::free(key.dptr);
    key = next;
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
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
  std::vector<std::size_t> hashes;  // of the keys, to find one listed twice
  struct stat st;
  const std::size_t most = most_records_in(::fstat(gdbm_fdesc(file), &st) == 0 ? st.st_size : 0);
  clear_provider_error();
  datum key = gdbm_firstkey(file);
  while (key.dptr != nullptr) {
    if (visited == most) {
      std::free(key.dptr);
      return endless_walk(visited);
    }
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
    } else {
      hashes.push_back(std::hash<std::string_view>()(std::string_view(key.dptr, static_cast<std::size_t>(key.dsize))));
    }
    ++visited;
    clear_provider_error();
    const datum next = gdbm_nextkey(file, key);
    // The provider's next key starts from where `key` hashes to; one that
    // is not there ends its walk with "not found", as the end of the data
    // does. A key the walk has just listed must be there.
    if (next.dptr == nullptr && gdbm_errno == GDBM_ITEM_NOT_FOUND && records == nullptr) {
      clear_provider_error();
      const bool listed_key_found = gdbm_exists(file, key) != 0;
      if (!listed_key_found) {
        std::free(key.dptr);
        return status_after_failed_fetch(visited);
      }
      gdbm_errno = GDBM_ITEM_NOT_FOUND;
    }
    std::free(key.dptr);
    key = next;
  }
  ReadStatus status = status_after_no_datum(visited);
  if (!status.ok()) return status;
  // A damaged directory can also send the walk through a bucket twice.
  if (records != nullptr ? lists_a_key_twice(*records) : lists_a_key_twice(file, std::move(hashes)))
    return listed_twice(visited);
  clear_provider_error();
  if (gdbm_avail_verify(file) == 0) return status;
  if (gdbm_errno == GDBM_NO_ERROR || gdbm_errno == GDBM_ITEM_NOT_FOUND) gdbm_errno = GDBM_BAD_AVAIL;
  return status_after_no_datum(visited);
}

}  // namespace tintab

#endif  // TINTAB_PROVIDER_STATUS_H
