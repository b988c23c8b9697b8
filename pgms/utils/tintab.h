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

namespace tintab {
// The run itself, returning the exit status instead of ending the process.
// Everything it opened is closed when it returns.
int run_tintab(int argc, char** argv);
}  // namespace tintab

#endif  // TINTAB_TINTAB_H
