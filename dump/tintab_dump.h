// tintab_dump.h - shows what a colour database holds, as lines that tintab
// reads back or in another format, and names a colour by its nearest
// records (tintab_dump.cc).
#ifndef TINTAB_TINTAB_DUMP_H
#define TINTAB_TINTAB_DUMP_H

namespace tintab {

// The whole run of tintab-dump; returns the exit status.
int run_tintab_dump(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_DUMP_H
