// owners.h - small RAII owners for the descriptors and the ndbm and gdbm
// handles that a run opens, so that no early return leaves one open, and
// the helpers of the locks taken through them.
#ifndef TINTAB_OWNERS_H
#define TINTAB_OWNERS_H

#include "ndbm_api.h"
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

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

// Owns one open handle of the provider's, and closes it exactly once.
template <typename Handle, auto Close>
class ProviderHandle {
 public:
  explicit ProviderHandle(Handle* handle = nullptr) : handle_(handle) {}
  ~ProviderHandle() { reset(); }
  ProviderHandle(ProviderHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ProviderHandle& operator=(ProviderHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  ProviderHandle(const ProviderHandle&) = delete;
  ProviderHandle& operator=(const ProviderHandle&) = delete;

  Handle* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) Close(handle_);
    handle_ = nullptr;
  }

 private:
  Handle* handle_;
};

// An open ndbm database; dbm_close() runs exactly once.
using DbmHandle = ProviderHandle<DBM, dbm_close>;
// An open gdbm file; gdbm_close() runs exactly once.
using GdbmHandle = ProviderHandle<std::remove_pointer_t<GDBM_FILE>, gdbm_close>;

// flock() that waits for the lock and is not cut short by a signal.
// Returns 0, or -1 with errno set.
inline int flock_wait(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// True when both describe one file.
inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `path` still names the file open on `fd`: a lock taken through
// `fd` is then the lock of that name, not of a file that was replaced or
// removed while the lock was awaited.
inline bool names_open_file(int fd, const char* path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && same_inode(held, named);
}

}  // namespace tintab

#endif  // TINTAB_OWNERS_H
