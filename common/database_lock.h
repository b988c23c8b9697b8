// database_lock.h - the lock that every run which changes a colour database
// holds for its whole length (tintab and tintab-sync), and the database
// files it makes on the way: so that two such runs never interleave.
#ifndef TINTAB_DATABASE_LOCK_H
#define TINTAB_DATABASE_LOCK_H

#include <string>

#include "owners.h"

namespace tintab {

// Creates a database file if it is missing, keeping any contents it has.
// An invalid descriptor after `PROGRAM:  unable to create dbm file "NAME"
// (error N, TEXT)` on stderr.
UniqueFd create_dbm_file(const char* program, const std::string& name);

// Opens base.dir, creating it when missing, and locks it with flock(LOCK_EX)
// for the run. The lock is on .dir, which gdbm touches only while opening
// and which a commit never replaces, so that the commit's rename of the .pag
// leaves it where waiting runs hold on to it. It must be on the file that
// the name stands for once it is held: a run that replaced the .dir (see
// replace_linked_dir()) while this one waited leaves it on a file that no
// one else locks, so the new one is locked then. An invalid descriptor after
// a message on stderr.
UniqueFd lock_dir_file(const char* program, const std::string& dir_name);

// A .dir that is the .pag itself, by a hard link: the layout that older gdbm
// versions made. gdbm's ndbm layer, opened for writing, unlinks such a .dir
// and creates a new one, which leaves the database with no .dir for a moment
// and the run's lock on a file that is no longer its .dir. Instead, an empty
// .dir (which the ndbm layer fills in) takes its place with one rename, and
// the new .dir is locked into `*dir_lock`; the .pag and its records are not
// touched. Returns false after saying why on stderr.
bool replace_linked_dir(const char* program, const std::string& dir_name, const std::string& pag_name,
                        UniqueFd* dir_lock);

// The three above, as a run that changes base's database starts: locks
// base.dir (lock_dir_file()), creates base.pag when it is missing, and gives
// a .dir linked to its .pag a file of its own (replace_linked_dir()). The
// lock stays in `*dir_lock` until the run has committed: gdbm's ndbm layer
// takes no lock of its own, so concurrent runs over one database would tear
// it apart, and a provider that locks its .pag itself never conflicts with
// one on .dir. False after a message on stderr.
bool lock_database_files(const char* program, const std::string& base, UniqueFd* dir_lock);

}  // namespace tintab

#endif  // TINTAB_DATABASE_LOCK_H
