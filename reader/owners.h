// owners.h - small RAII owners for the descriptors and the ndbm and gdbm
// handles that a run opens, so that no early return leaves one open.
#ifndef TINTAB_OWNERS_H
#define TINTAB_OWNERS_H

#include "ndbm_api.h"
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tintab {

// Owns one file descriptor. Closing it also drops any flock() held through it.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Owns an open ndbm database; dbm_close() runs exactly once.
class DbmHandle {
 public:
  explicit DbmHandle(DBM* db = nullptr) : db_(db) {}
  ~DbmHandle() { reset(); }
  DbmHandle(DbmHandle&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  DbmHandle& operator=(DbmHandle&& other) noexcept {
    if (this != &other) {
      reset();
      db_ = other.db_;
      other.db_ = nullptr;
    }
    return *this;
  }
  DbmHandle(const DbmHandle&) = delete;
  DbmHandle& operator=(const DbmHandle&) = delete;

  DBM* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void reset() {
    if (db_ != nullptr) dbm_close(db_);
    db_ = nullptr;
  }

 private:
  DBM* db_;
};

// Owns an open gdbm file; gdbm_close() runs exactly once.
class GdbmHandle {
 public:
  explicit GdbmHandle(GDBM_FILE file = nullptr) : file_(file) {}
  ~GdbmHandle() { reset(); }
  GdbmHandle(GdbmHandle&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  GdbmHandle& operator=(GdbmHandle&& other) noexcept {
    if (this != &other) {
      reset();
      file_ = other.file_;
      other.file_ = nullptr;
    }
    return *this;
  }
  GdbmHandle(const GdbmHandle&) = delete;
  GdbmHandle& operator=(const GdbmHandle&) = delete;

  GDBM_FILE get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  void reset() {
    if (file_ != nullptr) gdbm_close(file_);
    file_ = nullptr;
  }

 private:
  GDBM_FILE file_;
};

// flock() that waits for the lock and is not cut short by a signal.
// Returns 0, or -1 with errno set.
inline int flock_wait(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace tintab

#endif  // TINTAB_OWNERS_H
