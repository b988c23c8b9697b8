// tintab_import.h - turns palette files into one colour list on standard
// output (tintab_import.cc).
#ifndef TINTAB_TINTAB_IMPORT_H
#define TINTAB_TINTAB_IMPORT_H

namespace tintab {

// The whole run of tintab-import; returns the exit status: 0 when every
// entry of every file was written, 1 when some entry could not be, 2 after
// a usage error, a file that cannot be read (or whose format cannot be
// told), or a failed write.
int run_tintab_import(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_IMPORT_H
