// tintab.h - the colour database builder: one run of `tintab <outfile> <infile>`.
#ifndef TINTAB_TINTAB_H
#define TINTAB_TINTAB_H

// argv[0] of the running tool; the prefix of its set-up and store messages.
extern const char* ProgramName;

// The system's text for the current errno, or "?" when it has none.
const char* SysError();

// Performs the whole run and ends the process: status 1 after a usage error,
// a set-up failure, a read error or a failed store; 0 otherwise.
[[noreturn]] void create_tintab_db(int argc, char** argv);

#include <cstdint>

namespace tintab {
// The bucket size, in bytes, of a database that a run makes from nothing,
// for a list of `list_bytes` bytes (-1: not a regular file, size unknown).
// Large buckets split less often as a fresh database grows, but gdbm
// writes a store's whole bucket at the end of every store, so a list of
// very many records is filled faster with smaller ones: 16 KiB up to a list
// of 16 MiB (some 500,000 lines), 8 KiB beyond it and when the size is
// unknown. gdbm's own default is the filesystem's block size (4 KiB here).
// bench/README.md has the measurements.
int fresh_block_size(std::int64_t list_bytes);

// The run itself, returning the exit status instead of ending the process.
// Everything it opened is closed when it returns.
int run_tintab(int argc, char** argv);
}  // namespace tintab

#endif  // TINTAB_TINTAB_H
