// colour_db.h - reads a colour database that tintab built: look a colour up
// by name, or go through every record. Link with -ltintab_reader and the ndbm
// provider (-lgdbm_compat -lgdbm).
//
// The record layout (key folding, the 6-byte value) is in colour_record.h.
// While a database is open, a shared flock() is held on its .dir file; the
// builder holds an exclusive one for its whole run, so a reader never sees
// a database in the middle of a run. The calls never print and never throw.
#ifndef TINTAB_COLOUR_DB_H
#define TINTAB_COLOUR_DB_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"

namespace tintab {

// One answer of ColourDatabase::nearest().
struct NearColour {
  std::string key;
  ColourValue intensities;  // the 8-bit values, 0 to 255
  double difference;        // CIEDE2000 from the target
};

// A record left out of nearest()'s answers, and why (see record_line.h).
struct SkippedRecord {
  std::string key;
  const char* reason;
};

enum class LookupResult {
  found,      // *value holds the record
  missing,    // no record under that key
  malformed,  // a record whose value is not 6 bytes; *value is untouched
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
  // them. Returns false on failure: error_number() is then the errno of the
  // failed call (0 when the provider gave a reason of its own) and
  // error_text() the reason in words. Any database open before is closed.
  bool open(const std::string& base);
  // Closes the database and drops the lock. Also done by the destructor.
  void close();
  bool is_open() const;

  int error_number() const;
  const std::string& error_text() const;

  // Looks up a colour as a user or a list spells it: the name is folded as
  // the builder folds it (A-Z only) and looked up with its exact length.
  LookupResult lookup(std::string_view name, ColourValue* value) const;

  // The stored value bytes under `key`, taken as it is (not folded).
  std::optional<std::string> fetch(std::string_view key) const;

  // Calls visit(key, value_bytes) for every record, in the provider's order,
  // until visit returns false. The views are valid only during the call.
  void for_each_record(const std::function<bool(std::string_view key, std::string_view value)>& visit) const;

  // Up to `count` records nearest to `target` (8-bit intensities, 0 to 255)
  // by CIEDE2000, nearest first. Differences within 1e-9 of each other count
  // as equal, and equal ones go in key byte order. Only records that
  // tintab-dump can show are answered; `*skipped`, when given, receives the
  // others in key byte order. The first call reads every record and keeps
  // their CIELAB values for the life of this open database, so later calls
  // only search. Like the other calls, not for two threads at once on one
  // object.
  std::vector<NearColour> nearest(const ColourValue& target, std::size_t count,
                                  std::vector<SkippedRecord>* skipped = nullptr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int error_number_ = 0;
  std::string error_text_;
};

}  // namespace tintab

#endif  // TINTAB_COLOUR_DB_H
