// bucket_walk.h - the one walk of every record of a gdbm file, with the
// guards that tell a whole file from a damaged one. The reader's
// for_each_record(), the builder's check and --salvage all walk through it.
#ifndef TINTAB_BUCKET_WALK_H
#define TINTAB_BUCKET_WALK_H

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ndbm_api.h"
#include "read_results.h"

namespace tintab {

// Called for each record in the provider's order; with values not read,
// `value` is empty. Returning false stops the walk, which then ends ok.
using RecordVisitor = std::function<bool(std::string_view key, std::string_view value)>;

// Walks every record of an open gdbm file. With `read_values`, each
// record's value is fetched for `visit`; without, only keys are read, and
// bytes that another writer chose are no damage of the file's. Returns ok
// when the provider said the data ended, or else the first error it
// reported. The walk is also reported as damage when:
//   - the bucket directory does not match its buckets (gdbm_layout.h),
//     which is checked before the walk starts;
//   - a key it lists cannot be found again by its hash;
//   - it lists more records than the file's size can hold (a damaged bucket
//     directory can send it round in circles);
//   - it lists one key twice (such a directory can send it through a bucket
//     twice);
//   - it ends having listed a number of records other than the buckets
//     hold (a directory entry that points forward makes the provider's walk
//     skip every bucket in between, with no error).
// A file whose layout could not be checked gets a note in the status.
ReadStatus walk_records(GDBM_FILE file, bool read_values, const RecordVisitor& visit);

// walk_records() over the whole file, then a check of its table of free
// space. With `records`, each record's value is read too and the records
// are kept there, in the provider's order. The builder runs this before it
// stores into a database it did not make itself, and --salvage to tell a
// whole database from a damaged one.
ReadStatus check_every_bucket(GDBM_FILE file, std::vector<std::pair<std::string, std::string>>* records = nullptr);

}  // namespace tintab

#endif  // TINTAB_BUCKET_WALK_H
