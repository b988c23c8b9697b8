// database_lock.cc - the writers' lock on a database and the files it makes;
// see database_lock.h.
#include "database_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "error_text.h"
#include "message.h"

namespace tintab {

UniqueFd create_dbm_file(const char* program, const std::string& name) {
  UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    // Saved at once, since the calls that write the message may change errno.
    const int err = errno;
    print_message("%s:  unable to create dbm file \"%s\" (error %d, %s)\n", program, name.c_str(), err,
                 errno_text(err));
  }
  return fd;
}

UniqueFd lock_dir_file(const char* program, const std::string& dir_name) {
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd = create_dbm_file(program, dir_name);
    if (!fd.valid()) return fd;
    if (flock_wait(fd.get(), LOCK_EX) != 0) {
      const int err = errno;
      print_message("%s:  unable to lock dbm file \"%s\" (error %d, %s)\n", program, dir_name.c_str(), err,
                   errno_text(err));
      return UniqueFd();
    }
    // On a mismatch `fd` goes out of scope, which lets the stale lock go, and the next turn opens
    // the name afresh. `attempt` counts from 0, so the 101st mismatch ends the loop.
    if (names_open_file(fd.get(), dir_name.c_str())) return fd;
    if (attempt == 100) {
      print_message("%s:  unable to lock dbm file \"%s\": it is replaced each time it is locked\n", program,
                   dir_name.c_str());
      return UniqueFd();
    }
  }
}

bool replace_linked_dir(const char* program, const std::string& dir_name, const std::string& pag_name,
                        UniqueFd* dir_lock) {
  struct stat dir, pag;
  // lstat() keeps a .dir that is a symbolic link out of this, while stat() follows one at the
  // .pag. A lookup that fails also counts as nothing to replace.
  if (::lstat(dir_name.c_str(), &dir) != 0 || !S_ISREG(dir.st_mode) || dir.st_nlink < 2 ||
      ::stat(pag_name.c_str(), &pag) != 0 || !same_inode(dir, pag))
    return true;
  const std::string fresh = dir_name + ".tintab-new";
  ::unlink(fresh.c_str());  // what a killed run left; this run holds the lock
  // The file stays at 0600 until its owner is set. The mode comes after the owner, because a
  // change of owner can clear set-id bits.
  const UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.valid() && ::fchown(fd.get(), pag.st_uid, pag.st_gid) != 0) {
    // Only the owner and group this process may give it; the mode is still the .pag's.
  }
  // Each step runs only if the one before it succeeded, and the rename comes last, so a failure
  // leaves the linked .dir under its name.
  const bool made = fd.valid() && ::fchmod(fd.get(), pag.st_mode & 07777) == 0 && ::fsync(fd.get()) == 0 &&
                    ::rename(fresh.c_str(), dir_name.c_str()) == 0;
  if (!made) {
    const int err = errno;
    ::unlink(fresh.c_str());
    print_message("%s:  unable to replace dbm file \"%s\", a link to \"%s\" (error %d, %s)\n", program,
                 dir_name.c_str(), pag_name.c_str(), err, errno_text(err));
    return false;
  }
  // The rename put a different file under the name, which the lock already held does not cover, so
  // the name is opened and locked again.
  UniqueFd relocked = lock_dir_file(program, dir_name);
  if (!relocked.valid()) return false;
  *dir_lock = std::move(relocked);  // the old lock goes only once the new one is held
  return true;
}

// The lock comes first, so that the .pag is made and the .dir replaced under it. A false return
// after that can leave a lock in `*dir_lock`, which the caller still owns.
bool lock_database_files(const char* program, const std::string& base, UniqueFd* dir_lock) {
  const std::string dir_name = base + ".dir", pag_name = base + ".pag";
  *dir_lock = lock_dir_file(program, dir_name);
  if (!dir_lock->valid()) return false;
  if (!create_dbm_file(program, pag_name).valid()) return false;
  return replace_linked_dir(program, dir_name, pag_name, dir_lock);
}

}  // namespace tintab
