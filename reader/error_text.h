// error_text.h - the words a message gives for a system error, and for a
// database that the provider would not open.
#ifndef TINTAB_ERROR_TEXT_H
#define TINTAB_ERROR_TEXT_H

namespace tintab {

// The system's text for an errno value, or "?" when it has none.
const char* errno_text(int err);

// The reason to give for a failed dbm_open() that left `err` in errno: the
// system's text for it, unless it is 0. gdbm leaves errno at 0 when it
// rejects files that are not its own and keeps its reason in gdbm_errno;
// when it gives neither, the files were not recognised as a database at all.
const char* dbm_open_failure_text(int err);

}  // namespace tintab

#endif  // TINTAB_ERROR_TEXT_H
