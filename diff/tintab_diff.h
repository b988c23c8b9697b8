// tintab_diff.h - compares two colour lists or databases, or shows what a run
// of tintab over a database would change (tintab_diff.cc).
#ifndef TINTAB_TINTAB_DIFF_H
#define TINTAB_TINTAB_DIFF_H

namespace tintab {

// The whole run of tintab-diff; returns the exit status as diff(1) does:
// 0 the same, 1 different, 2 trouble.
int run_tintab_diff(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_DIFF_H
