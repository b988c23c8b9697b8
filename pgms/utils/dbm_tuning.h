// dbm_tuning.h - provider settings for loading many records, shared by the
// builder and its benchmark floor so that both load the same way.
#ifndef TINTAB_DBM_TUNING_H
#define TINTAB_DBM_TUNING_H

#include <cstdint>

#include "ndbm_api.h"

namespace tintab {

// gdbm maps its file into memory and remaps it as the file grows. For a
// small database that is the fastest I/O (read/write from the first store
// made a 30,000-record load about 1.5 times slower); for a large one the
// mapping costs more than plain read/write I/O. Switching after 30,000
// stores measured best of the points tried (1, 10,000, 30,000, 75,000 and
// 150,000): a 1,000,000-record load went from 8.2 s to 6.1 s, while at
// 300,000 the two were level (bench/curve.sh; the README has the figures).
// The setting changes only how gdbm does its I/O: the files it writes are
// byte for byte the same.
inline constexpr std::int64_t kUnmapAfterStores = 30'000;

// Call once per record stored, with the count so far (from 1).
inline void tune_after_store(DBM* db, std::int64_t stores) {
  if (stores != kUnmapAfterStores) return;
  int off = 0;
  (void)gdbm_setopt(db->file, GDBM_SETMMAP, &off, sizeof off);  // only speed is at stake
}

}  // namespace tintab

#endif  // TINTAB_DBM_TUNING_H
