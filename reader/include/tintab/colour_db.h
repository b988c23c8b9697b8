// colour_db.h - reads a colour database that tintab built: look a colour up
// by name, or go through every record. Link with -ltintab_reader and the ndbm
// provider (-lgdbm_compat -lgdbm).
//
// The record layout (key folding, the 6-byte value) is in colour_record.h.
// While a database is open, a shared flock() is held on its .dir file; the
// builder holds an exclusive one for its whole run, so a reader never sees
// a database in the middle of a run. The calls never print and never throw.
//
// Damage is never taken for the end of the data. Every call that reads
// records tells a read that the provider cut short (a truncated or
// overwritten .pag, an I/O error) from one that saw everything, with a
// ReadStatus (read_results.h): the provider's reason and how many records
// were read before it. No call hands back part of the records as if they
// were all of them.
#ifndef TINTAB_COLOUR_DB_H
#define TINTAB_COLOUR_DB_H

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"
#include "read_results.h"
#include "rgb8.h"

namespace tintab {

struct FileIdentity;

enum class LookupResult {
  found,      // *value holds the record
  missing,    // no record under that key
  malformed,  // a record whose value is not 6 bytes; *value is untouched
  unreadable, // the provider reported an error; *value is untouched
};

class ColourDatabase {
 public:
  ColourDatabase();
  ~ColourDatabase();
  ColourDatabase(ColourDatabase&&) noexcept;
  ColourDatabase& operator=(ColourDatabase&&) noexcept;
  ColourDatabase(const ColourDatabase&) = delete;
  ColourDatabase& operator=(const ColourDatabase&) = delete;

  // Opens base.dir and base.pag read-only, waiting while a builder runs over
  // them. Neither file is ever changed, whatever their layout: a .dir that
  // is a hard link to the .pag, as older gdbm versions made it, is read as
  // the database it is. Returns false on failure: error_number() is then the errno of the
  // failed call (0 when the provider gave a reason of its own) and
  // error_text() the reason in words. Any database open before is closed.
  bool open(const std::string& base);
  // Closes the database and drops the lock. Also done by the destructor.
  void close();
  bool is_open() const;

  int error_number() const;
  const std::string& error_text() const;
  // True after an open() that failed because base.pag is empty: what a run
  // of the builder leaves when it created the files but could not make a
  // database in them. Such a database was never built (one that holds no
  // record still has gdbm's header); error_number() is then 0.
  bool never_built() const;
  // True after an open() that failed because base.pag is cut short before
  // the end of its bucket directory, which the provider calls only a
  // malformed header: the database is damaged, and error_text() says what
  // is missing; error_number() is then 0.
  bool damaged() const;

  // Looks up a colour as a user or a list spells it: the name is folded as
  // the builder folds it (A-Z only) and looked up with its exact length.
  // `*status`, when given, receives how the read ended; it is not ok exactly
  // when the result is `unreadable`. A bucket of the .pag that was zeroed
  // reads as an empty bucket, so the provider itself answers `missing` for
  // the names that were in it: only a walk of every record (or salvage)
  // can tell that they were lost. A lookup makes no check of the bucket
  // directory: an entry changed to point at another bucket is seen only by
  // a walk of every record.
  LookupResult lookup(std::string_view name, ColourValue* value, ReadStatus* status = nullptr) const;

  // The stored value bytes under `key`, taken as it is (not folded); nullopt
  // when there is no such record or the read failed, which `*status`, when
  // given, tells apart (as for lookup()).
  std::optional<std::string> fetch(std::string_view key, ReadStatus* status = nullptr) const;

  // Calls visit(key, value_bytes) for every record, in the provider's order,
  // until visit returns false. The views are valid only during the call.
  // Returns ok when every record was visited once (or visit stopped the
  // walk); otherwise the provider's error, or a walk that listed a record
  // twice, did not end, listed fewer or more records than the buckets hold,
  // or read a bucket directory that disagrees with its buckets; and the
  // number of records visited, all of which visit has seen. The last two
  // checks are made once the walk has seen every record; when the file is
  // in a gdbm format whose layout this library does not read, the status
  // is ok with a note. Not open: an error.
  ReadStatus for_each_record(const std::function<bool(std::string_view key, std::string_view value)>& visit) const;

  // Up to `count` records nearest to `target` by CIEDE2000, nearest first.
  // Differences within 1e-9 of each other count as equal, and equal ones go
  // in key byte order. Only records that tintab-dump can show are
  // answered; the result's `skipped` holds the others in key byte order.
  // The first call reads every record and keeps their CIELAB values for the
  // life of this open database, so later calls only search. When that read
  // fails, the result has the error in `status` and no answers, and the
  // next call reads again. Like the other calls, not for two threads at
  // once on one object. A program that stays open, or names many colours
  // while tintab may rebuild the database, loads a ColourSnapshot instead
  // (colour_snapshot.h): it holds no lock.
  NearResult nearest(const Rgb8& target, std::size_t count) const;

  // The same for a colour held in a ColourValue, as programs written
  // against 1.0 pass one: each field must be an 8-bit intensity, 0 to 255
  // (a record's own 16-bit value goes through rgb8_from_record() first).
  // A field out of range is refused, never wrapped: the result then has no
  // answers, and its status is not ok, with system_error EDOM and the
  // reason in words. Only an object of type ColourValue picks this call; a
  // braced list such as {40, 90, 50} is an Rgb8, and {300, 0, 0} does not
  // compile.
  template <typename Colour>
    requires std::same_as<Colour, ColourValue>
  NearResult nearest(const Colour& target, std::size_t count) const {
    return nearest_checked(target, count);
  }
  NearResult nearest_checked(const ColourValue& target, std::size_t count) const;

 private:
  friend class ColourSnapshot;
  // The identity of the open .pag, from its descriptor; false, with errno
  // set, when fstat() fails.
  bool pag_identity(FileIdentity* out) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int error_number_ = 0;
  std::string error_text_;
  bool never_built_ = false;
  bool damaged_ = false;
};

}  // namespace tintab

#endif  // TINTAB_COLOUR_DB_H
