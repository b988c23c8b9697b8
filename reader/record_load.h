// record_load.h - every record of an open database read once through the
// one walk, sorted into what nearest() searches and what it leaves out: the
// load that ColourDatabase::nearest() and ColourSnapshot share.
#ifndef TINTAB_RECORD_LOAD_H
#define TINTAB_RECORD_LOAD_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "colour_db.h"
#include "colour_snapshot.h"
#include "near_index.h"
#include "read_results.h"

namespace tintab {

// Where one record's key and value bytes are in LoadedRecords::bytes: the
// key at `offset`, its value right after it.
struct RecordSpan {
  std::size_t offset;
  std::uint32_t key_size;
  std::uint32_t value_size;
};

struct LoadedRecords {
  std::string bytes;                   // every record's key and value (when asked for)
  std::vector<RecordSpan> spans;       // where each is, in the walk's order
  NearRecords shown;                   // the records tintab-dump can show, in the walk's order
  std::vector<SkippedRecord> skipped;  // the others, in key byte order
};

// Walks `db` with for_each_record()'s checks into `*out`, keeping every
// record's bytes too when `keep_records`. On a status that is not ok, `*out`
// holds nothing.
ReadStatus load_records(const ColourDatabase& db, bool keep_records, LoadedRecords* out);

// How a query with a colour out of 0 to 255 ends: not ok, system_error
// EDOM, and the colour and the range in words.
ReadStatus colour_out_of_range(const ColourValue& target);

// The identity that stat() or fstat() gave.
FileIdentity identity_of(const struct stat& st);

}  // namespace tintab

#endif  // TINTAB_RECORD_LOAD_H
