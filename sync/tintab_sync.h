// tintab_sync.h - makes a colour database hold exactly its list's records,
// in one all-or-nothing commit (tintab_sync.cc).
#ifndef TINTAB_TINTAB_SYNC_H
#define TINTAB_TINTAB_SYNC_H

namespace tintab {

// The whole run of tintab-sync; returns the exit status as tintab does: 0
// when the whole list was read and the database holds its records (or, with
// --dry-run, would), 1 after a usage error, a set-up failure, a read error,
// a failed store or commit, or a database it refuses.
int run_tintab_sync(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_SYNC_H
