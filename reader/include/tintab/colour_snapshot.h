// colour_snapshot.h - every record of a colour database, read once under the
// builder's lock with every check a full walk makes, then held in memory with
// no lock and no file kept open. For programs that stay up (a naming
// service, an editor) and for batches of nearest-name queries: a tintab run
// may rebuild the database at any time, and a snapshot's identity() tells
// the caller when base.pag was replaced. The calls never print and never
// throw. A loaded snapshot is never changed, so its const calls may run on
// many threads at once.
#ifndef TINTAB_COLOUR_SNAPSHOT_H
#define TINTAB_COLOUR_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"
#include "read_results.h"
#include "rgb8.h"

namespace tintab {

// Which file a path named when it was looked at: stat()'s device, inode,
// size and modification time (to the nanosecond). A rename over the path
// gives a new inode; a rewrite in place a new size or time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` now. False, with errno set, when
// stat() fails.
bool file_identity(const std::string& path, FileIdentity* out);

// One stored record as the snapshot holds it.
struct SnapshotRecord {
  std::string key;      // the stored key bytes
  std::string value;    // the stored value bytes, as they are (6 in a record tintab wrote)
};

// The largest batch that nearest_unique() solves exactly.
inline constexpr std::size_t kMaxUniqueQueries = 1000;

// What nearest_unique() answers: one name for each query, in query order,
// all different. `error` is empty on success; otherwise it says, in words,
// why there is no answer (more queries than records that can be named, more
// than kMaxUniqueQueries), and `answers` is empty.
struct UniqueResult {
  std::vector<NearColour> answers;
  std::string error;

  bool ok() const { return error.empty(); }
};

class ColourSnapshot {
 public:
  ColourSnapshot();
  ~ColourSnapshot();
  ColourSnapshot(ColourSnapshot&&) noexcept;
  ColourSnapshot& operator=(ColourSnapshot&&) noexcept;
  ColourSnapshot(const ColourSnapshot&) = delete;
  ColourSnapshot& operator=(const ColourSnapshot&) = delete;

  // Opens base.dir and base.pag as ColourDatabase::open() does (waiting
  // while a builder runs), reads every record with the walk's checks, builds
  // the nearest-name index, and closes the files and drops the lock before
  // it returns. Returns true when the database opened and the walk was
  // whole. On false, the snapshot holds nothing: error_number(),
  // error_text() and never_built() say why an open failed, as
  // ColourDatabase's do, and status() why a walk did not end whole. A
  // snapshot loaded before is replaced only by a load that succeeds; a
  // failed load leaves the object empty.
  bool load(const std::string& base);

  // Holds `records` (each key once, each value as tintab stores it) as a
  // loaded snapshot of `origin`, whose identity() becomes `identity`: for a
  // colour list read in memory as tintab reads it. The records are checked
  // and indexed as load() checks and indexes a database's.
  void adopt(std::string origin, const std::vector<SnapshotRecord>& records, const FileIdentity& identity);

  bool loaded() const;
  const std::string& base() const;
  int error_number() const;
  const std::string& error_text() const;
  bool never_built() const;
  // How the walk ended: ok with records_read = size() after a load that
  // succeeded (its `note` says when a layout check could not be made).
  const ReadStatus& status() const;

  // The identity base.pag had when it was loaded; compare it with
  // file_identity(base + ".pag") to learn whether a rebuild replaced it.
  const FileIdentity& identity() const;

  // Every record, in key byte order.
  const std::vector<SnapshotRecord>& records() const;
  std::size_t size() const;

  // The record a user or list spelling of `name` folds to, or nullptr.
  const SnapshotRecord* find(std::string_view name) const;

  // As ColourDatabase::nearest(): up to `count` records nearest to `target`
  // by CIEDE2000, nearest first, ties within 1e-9 in key byte order; records
  // tintab-dump cannot show go into `skipped`. `status` is the load's.
  NearResult nearest(const Rgb8& target, std::size_t count) const;

  // The same answers handed to `answer(key, intensities, difference)` one
  // at a time, nearest first, each key the snapshot's own bytes (valid for
  // the life of the snapshot): for a caller that writes each one out at
  // once, with no copy. Nothing is handed on before a load.
  void nearest_each(const Rgb8& target, std::size_t count,
                    const std::function<void(std::string_view, const ColourValue&, double)>& answer) const;
  // The same again, each answer handed on by its place in records(), as
  // `answer(place, intensities, difference)`: for a caller that keeps
  // something of its own for each record, in records()'s order. The first
  // call makes the table of places (one pass over the records, after
  // records()'s sort): a call with `count` 0 makes it and answers nothing.
  void nearest_places(const Rgb8& target, std::size_t count,
                      const std::function<void(std::size_t, const ColourValue&, double)>& answer) const;

  // One nearest name for each target, all of them different, with the
  // least total CIEDE2000 difference of any such choice (an exact
  // assignment; equal totals are settled in a fixed order, so the same
  // queries always get the same answers).
  UniqueResult nearest_unique(std::span<const Rgb8> targets) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tintab

#endif  // TINTAB_COLOUR_SNAPSHOT_H
