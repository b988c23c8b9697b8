// salvage.h - rescues the records that a damaged colour database still
// holds, with the provider's recovery run on a private copy of its .pag, so
// that the database itself is never opened for writing.
#ifndef TINTAB_SALVAGE_H
#define TINTAB_SALVAGE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tintab {

struct Salvage {
  // Set when base.pag holds no byte: a database that was never built, of
  // which there is nothing to salvage.
  bool never_built = false;

  // Set when nothing could be salvaged at all: what failed, in words, with
  // the system's or the provider's reason ("unable to open dbm file
  // \"c.pag\" (error 2, No such file or directory)").
  std::string failure;

  // Every record rescued, as key and value bytes, in key byte order.
  std::vector<std::pair<std::string, std::string>> records;
  // Records of bucket images that cannot be told from a freed bucket's
  // (LayoutCheck::uncertain_records), in key byte order, never among
  // `records`: each may be out of date. One that is a rescued record, key
  // and value, is left out.
  std::vector<std::pair<std::string, std::string>> uncertain;

  // True when the copy read whole and needed no recovery; then the counts
  // below are 0.
  bool whole = false;
  // The provider's reason for the recovery, and what its recovery lost.
  std::string damage;
  std::size_t failed_buckets = 0;
  std::size_t failed_records = 0;
  // Set when a check of the copy's layout could not be made: why.
  std::string note;
};

// Salvages the database `base` (base.dir and base.pag). Holds a shared
// flock() on base.dir while it reads, as every reader does. The copy lives
// in a private folder under $TMPDIR (or /tmp), which is removed before this
// returns, and also when SIGINT, SIGTERM or SIGHUP end the process. A run
// holds a lock on its folder while it lives; each run first removes the
// folders of runs that have ended without removing theirs (SIGKILL, a
// crash), and never one whose run still holds it.
//
// No name at all would be better, but gdbm's recovery needs one: it writes
// the recovered file under a name of its own beside the copy and renames it
// over the copy.
Salvage salvage_database(const std::string& base);

}  // namespace tintab

#endif  // TINTAB_SALVAGE_H
