// gdbm_layout.h - checks what gdbm's own reads do not: that the bucket
// directory of a .pag agrees with its buckets, and that every byte range
// the file's structures claim (its header, directory, buckets, records and
// free lists) is claimed once, with no bucket lost in space that nothing
// claims. It reads gdbm's file format, not its API, and knows one version
// of it (gdbm_format.h has the fields and their sources; gdbm_layout.cc
// says which unclaimed space is normal).
#ifndef TINTAB_GDBM_LAYOUT_H
#define TINTAB_GDBM_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tintab {

// Where the file's space went, as the check counted it.
struct SpaceAccount {
  std::int64_t file_size = 0;
  std::size_t buckets = 0;
  std::size_t records = 0;
  std::size_t free_entries = 0;   // in every free list
  std::int64_t unclaimed = 0;     // bytes that nothing claims
  std::size_t unclaimed_pieces = 0;
  std::int64_t largest_unclaimed = 0;
};

struct LayoutCheck {
  enum class Verdict {
    sound,      // every check passed
    damaged,    // one did not: `reason` says where, in words
    unchecked,  // a format this build does not know: `reason` says which
  };
  Verdict verdict = Verdict::sound;
  std::string reason;
  // Filled as far as the check went.
  SpaceAccount account;
  // With a lost bucket (damaged): the records its buckets hold whose key
  // matches the hash stored with it and the hash prefix of its bucket, and
  // that no bucket of the directory holds, as key and value bytes, in file
  // order. A lost bucket is newer than the directory's bucket over the same
  // hashes, so its records are newer too. --salvage rescues them.
  std::vector<std::pair<std::string, std::string>> lost_records;
  // The same of bucket images that cannot be told from a freed bucket (whose
  // records are out of date): --salvage offers them apart, never among the
  // records it rescues.
  std::vector<std::pair<std::string, std::string>> uncertain_records;
};

// Reads `size` bytes at `offset` into `out`; false when they are not all
// there.
using LayoutReader = std::function<bool(std::int64_t offset, std::size_t size, void* out)>;

// Checks a .pag of `file_size` bytes, read through `read`. The pure core,
// which the tests feed with bytes made in memory. Reads the header, the
// directory, each bucket once, the space that nothing claims once, and the
// keys and values of lost buckets' records; the work beyond the reads is
// linear in the number of byte ranges (a radix sort of where they start).
LayoutCheck check_layout(const LayoutReader& read, std::int64_t file_size);

// Checks the .pag open on `fd` (read with pread(), so the offset of `fd`
// is left alone). A failed read of the file is reported as damage.
LayoutCheck check_layout_of(int fd);

// What gdbm's open does not say of a file it calls malformed: "" when the
// header of the .pag open on `fd` is whole and its bucket directory lies
// within the file, or else how the file is cut short, in words ("the file
// ends at byte 600, before the end of its bucket directory (bytes 512 to
// 1023)"). A format this build does not know gives "".
std::string cut_short_reason(int fd);

}  // namespace tintab

#endif  // TINTAB_GDBM_LAYOUT_H
