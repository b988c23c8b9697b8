// private_copy.h - the private copy of a database's .pag that a run writes
// into, and the commit that puts it in place with one rename, so that a run
// changes the database completely or not at all.
#ifndef TINTAB_PRIVATE_COPY_H
#define TINTAB_PRIVATE_COPY_H

#include <cstdint>
#include <string>

#include "ndbm_api.h"
#include "owners.h"

namespace tintab {

// A step that failed: what was being done, in words (`unable to copy dbm
// file "c.pag" to "c.pag.tintab-new"`), the errno it left and that errno's
// text (the provider's reason where it left errno at 0).
struct StepFailure {
  std::string what;
  int error = 0;
  std::string text;
};

// The bucket size, in bytes, of a database that a run makes from nothing
// (PrivateCopy::open_new()), for a list of `list_bytes` bytes (-1: not a
// regular file, size unknown). Large buckets split less often as a fresh
// database grows, but gdbm writes a store's whole bucket at the end of every
// store, so a list of very many records is filled faster with smaller ones:
// 16 KiB up to a list of 16 MiB (some 500,000 lines), 8 KiB beyond it and
// when the size is unknown. gdbm's own default is the filesystem's block
// size (4 KiB here). bench/README.md has the measurements.
int fresh_block_size(std::int64_t list_bytes);

// Copies everything from `from` to `to`, from their current offsets. The
// kernel copies within the filesystem where it can; otherwise plain reads
// and writes do. Returns false with errno set.
bool copy_all(int from, int to);

// The copy, named "<pag>.tintab-new", lives beside the real .pag, or beside its target when the .pag is
// a symlink, so that a rename can replace it. Its name is fixed, so that a
// run can remove what a killed run left: make it only while holding the
// database's exclusive lock. While it exists, SIGINT, SIGTERM and SIGHUP
// remove it before the process dies of them.
class PrivateCopy {
 public:
  enum class Made {
    ready,           // the copy exists, empty, with the real .pag's mode
    folder_refuses,  // the folder takes no new file (EACCES or EPERM); the
                     // failure's `what` names it as `folder "F"`
    failed,
  };

  PrivateCopy() = default;
  ~PrivateCopy();  // discards the copy unless it was committed
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // Removes any copy a killed run left, then creates a new one, empty, with
  // the real .pag's permission bits, and its owner and group where the
  // process may set them. `pag_name` must exist.
  Made create(const std::string& pag_name, StepFailure* failure);

  // Fills the copy with the real .pag's bytes. The real database must be
  // closed, so that its file holds everything. Returns false on failure,
  // with the copy removed.
  bool fill(StepFailure* failure);

  // Opens the filled copy read-only, on a handle of its own that the caller
  // closes before opening the copy for writing, so that a check of it leaves
  // the writer's state as if nothing had read it. nullptr on failure, with
  // the copy removed.
  GdbmHandle open_to_read(StepFailure* failure);

  // Opens the filled copy with the provider for writing; the handle stays
  // owned here. nullptr on failure, with the copy removed.
  GDBM_FILE open_to_write(StepFailure* failure);

  // Instead of fill(), for a database that holds no record: makes
  // the copy a new, empty provider file whose buckets are `block_size`
  // bytes, and opens it for writing; the handle stays owned here. Returns
  // nullptr on failure.
  GDBM_FILE open_new(int block_size, StepFailure* failure);

  // Puts the copy in place of the real .pag, in this order, each step
  // relying on the one before it:
  //   1. close the provider's handle, which writes out all it holds, so the
  //      copy's file holds every byte that step 2 is to make durable;
  //   2. fsync the copy: a rename may reach the disk before the data of the
  //      file it names (ext4 and others order neither), and a power cut
  //      would then leave the name on a file cut short;
  //   3. rename it over the real .pag: the one moment at which the database
  //      changes, for every reader, locked or not; it names bytes that are
  //      on disk since step 2;
  //   4. fsync the folder, so that the rename itself survives a power cut.
  // A failure in steps 1 to 3 leaves the real .pag as it was and removes the
  // copy. A failure in step 4 comes after the change and is reported as well.
  // The .dir beside the .pag is readied before this (ready_dir_file()).
  bool commit(StepFailure* failure);

  // Closes and removes the copy; the real .pag is not touched.
  void discard();

 private:
  std::string target_;  // the real .pag, any symlink followed
  std::string path_;    // the copy
  std::string folder_;   // the folder of both
  UniqueFd fd_;
  GDBM_FILE db_ = nullptr;

  GDBM_FILE open_provider(int block_size, int mode_flags, StepFailure* failure);
};

// True when the .dir open on `dir_fd` (the run's locked descriptor, see
// database_lock.h) holds no byte: the provider's ndbm layer has not set it
// up, so ready_dir_file() is to make it durable before the run commits.
bool dir_file_empty(int dir_fd);

// Makes the .dir `dir_name`, open on `dir_fd`, durable before a commit puts
// records beside it: ndbm readers (Perl's NDBM_File) open a database only
// when its .dir holds the provider's 16-byte header, so a power cut that
// left records in the .pag beside an empty or missing .dir would leave a
// database that they cannot open. In this order:
//   1. a .dir still empty gets the header that the provider's ndbm layer
//      writes into an empty .dir when it opens the database by name (a .dir
//      that the layer filled in when the run opened the database keeps its
//      bytes). The header is written here, before the commit, because an
//      open by name would write the provider's header into a first build's
//      empty .pag, where a reader would take it for an empty database;
//   2. fsync the .dir, so its bytes are on disk before the commit's rename
//      makes the .pag one that readers open with it;
//   3. fsync the folder that holds the .dir's name, which the run's lock may
//      have just made (or replace_linked_dir() replaced): the .pag's own
//      folder, which the commit syncs, can be another one when the .pag is
//      a symlink.
// False on failure, with nothing committed yet and the database's records
// as they were.
bool ready_dir_file(const std::string& dir_name, int dir_fd, StepFailure* failure);

}  // namespace tintab

#endif  // TINTAB_PRIVATE_COPY_H
