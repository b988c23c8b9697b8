// read_results.h - what the reader library's calls answer: the records nearest
// to a colour, the ones it left out, and how a read of the database ended.
#ifndef TINTAB_READ_RESULTS_H
#define TINTAB_READ_RESULTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "colour_record.h"

namespace tintab {

// How a read of the database ended. A read is whole unless the provider
// reported an error: then `provider_error` is its code (GDBM_* in gdbm.h),
// `system_error` the errno behind it when a system call failed (0
// otherwise), `reason` the two in words, and `records_read` how many records
// the read had visited before it. Damage (a truncated or overwritten .pag)
// and I/O errors both end a read so; the end of the data never does.
struct ReadStatus {
  int provider_error = 0;
  int system_error = 0;
  std::string reason;
  std::size_t records_read = 0;
  // Set, on a read that is whole, when a check of the file's layout could
  // not be made (a gdbm format that this library does not read): why, in
  // words. A note is no error.
  std::string note;

  bool ok() const { return provider_error == 0; }
};

// One answer of ColourDatabase::nearest().
struct NearColour {
  std::string key;
  ColourValue intensities;  // the 8-bit values, 0 to 255
  double difference;        // CIEDE2000 from the target
};

// A record left out of nearest()'s answers, and why (see list_line.h).
struct SkippedRecord {
  std::string key;
  const char* reason;
};

// What ColourDatabase::nearest() answers. When `status` is not ok, the
// records could not all be read: `answers` and `skipped` are then empty,
// since answers from part of the records could be wrong. A range-for over
// the result goes over `answers`.
struct NearResult {
  std::vector<NearColour> answers;   // nearest first
  std::vector<SkippedRecord> skipped;  // in key byte order
  ReadStatus status;

  std::vector<NearColour>::const_iterator begin() const { return answers.begin(); }
  std::vector<NearColour>::const_iterator end() const { return answers.end(); }
};

}  // namespace tintab

#endif  // TINTAB_READ_RESULTS_H
