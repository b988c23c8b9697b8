// private_copy.cc - the private copy of a .pag and its commit by rename; see
// private_copy.h for the contract.
#include "private_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ndbm_api.h"

#include "error_text.h"
#include "gdbm_format.h"
#include "provider_status.h"
#include "signal_cleanup.h"

namespace tintab {
namespace {

bool fail(StepFailure* failure, std::string what, int err, const char* text = nullptr) {
  failure->what = std::move(what);
  failure->error = err;
  failure->text = text != nullptr ? text : errno_text(err);
  return false;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

int fresh_block_size(std::int64_t list_bytes) {
  // A build may fix the size, to measure another one (bench/compare.sh).
  if (TINTAB_FRESH_BLOCK_SIZE > 0) return TINTAB_FRESH_BLOCK_SIZE;
  constexpr std::int64_t kLargeList = std::int64_t{16} << 20;
  return list_bytes >= 0 && list_bytes <= kLargeList ? 16384 : 8192;
}

bool copy_all(int from, int to) {
  bool in_kernel = true;
  std::unique_ptr<char[]> buf;
  constexpr std::size_t kBlock = 1 << 20;
  for (;;) {
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
      in_kernel = false;  // both offsets stand where the kernel left off
      buf = std::make_unique<char[]>(kBlock);
      continue;
    }
    const ssize_t n = ::read(from, buf.get(), kBlock);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

namespace {

// The name of the private copy for a .pag file. It never ends in ".dir" or
// ".pag", so it is never a file of a database that anyone keeps beside it.
std::string private_copy_name(const std::string& pag_name) { return pag_name + ".tintab-new"; }

}  // namespace

PrivateCopy::~PrivateCopy() { discard(); }

PrivateCopy::Made PrivateCopy::create(const std::string& pag_name, StepFailure* failure) {
  target_ = pag_name;
  struct stat st;
  if (::lstat(pag_name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The link stays a link: what it points at is what gets replaced.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(pag_name.c_str(), nullptr), &std::free);
    if (!resolved) {
      fail(failure, "unable to follow dbm file " + quoted(pag_name), errno);
      return Made::failed;
    }
    target_ = resolved.get();
  }
  const std::size_t slash = target_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  if (::stat(target_.c_str(), &st) != 0) {
    fail(failure, "unable to read dbm file " + quoted(target_), errno);
    return Made::failed;
  }

  const std::string path = private_copy_name(target_);
  ::unlink(path.c_str());  // left by a killed run, if at all; the lock makes it no one else's
  path_ = path;
  arm_signal_cleanup(path_.c_str());
  fd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd_.valid()) {
    const int err = errno;
    disarm_signal_cleanup();
    path_.clear();
    if (err == EACCES || err == EPERM) {
      fail(failure, "folder " + quoted(folder_), err);
      return Made::folder_refuses;
    }
    fail(failure, "unable to create private copy " + quoted(path), err);
    return Made::failed;
  }
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  if (::fchown(fd_.get(), st.st_uid, st.st_gid) != 0) (void)!::fchown(fd_.get(), static_cast<uid_t>(-1), st.st_gid);
  if (::fchmod(fd_.get(), st.st_mode & 07777) != 0) {
    fail(failure, "unable to set the mode of private copy " + quoted(path_), errno);
    discard();
    return Made::failed;
  }
  return Made::ready;
}

bool PrivateCopy::fill(StepFailure* failure) {
  const UniqueFd from(::open(target_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) {
    fail(failure, "unable to read dbm file " + quoted(target_), errno);
    discard();
    return false;
  }
  if (!copy_all(from.get(), fd_.get())) {
    fail(failure, "unable to copy dbm file " + quoted(target_) + " to " + quoted(path_), errno);
    discard();
    return false;
  }
  return true;
}

GdbmHandle PrivateCopy::open_to_read(StepFailure* failure) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(failure, "unable to open private copy " + quoted(path_), errno);
    discard();
    return GdbmHandle();
  }
  clear_provider_error();
  GdbmHandle reader(gdbm_fd_open(fd, path_.c_str(), 0, GDBM_READER | GDBM_NOLOCK | GDBM_CLOEXEC | GDBM_CLOERROR, nullptr));
  if (!reader) {
    const int err = errno;
    fail(failure, "unable to open private copy " + quoted(path_), err, dbm_open_failure_text(err));
    discard();
  }
  return reader;
}

GDBM_FILE PrivateCopy::open_to_write(StepFailure* failure) { return open_provider(0, GDBM_WRITER, failure); }

GDBM_FILE PrivateCopy::open_new(int block_size, StepFailure* failure) {
  return open_provider(block_size, GDBM_NEWDB | GDBM_BSEXACT, failure);
}

GDBM_FILE PrivateCopy::open_provider(int block_size, int mode_flags, StepFailure* failure) {
  // The provider gets a descriptor of its own, which shares this one's
  // offset and reads its header from there; this one stays for the fsync.
  const int provider_fd = ::lseek(fd_.get(), 0, SEEK_SET) == 0 ? ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0) : -1;
  if (provider_fd < 0) {
    fail(failure, "unable to open private copy " + quoted(path_), errno);
    discard();
    return nullptr;
  }
  clear_provider_error();
  // The open flags of dbm_open(), with the descriptor closed on failure.
  db_ = gdbm_fd_open(provider_fd, path_.c_str(), block_size, mode_flags | GDBM_NOLOCK | GDBM_CLOEXEC | GDBM_CLOERROR,
                     nullptr);
  if (db_ == nullptr) {
    const int err = errno;
    fail(failure, "unable to open private copy " + quoted(path_), err, dbm_open_failure_text(err));
    discard();
  }
  return db_;
}

bool PrivateCopy::commit(StepFailure* failure) {
  errno = 0;
  const int closed = gdbm_close(db_);
  db_ = nullptr;
  if (closed != 0) {
    const int err = errno;
    fail(failure, "unable to write private copy " + quoted(path_), err, dbm_open_failure_text(err));
    discard();
    return false;
  }
  if (::fsync(fd_.get()) != 0) {
    fail(failure, "unable to sync private copy " + quoted(path_), errno);
    discard();
    return false;
  }
  fd_.reset();
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    fail(failure, "unable to rename private copy " + quoted(path_) + " to " + quoted(target_), errno);
    discard();
    return false;
  }
  disarm_signal_cleanup();
  path_.clear();
  const UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) {
    return fail(failure, "unable to sync folder " + quoted(folder_), errno);
  }
  return true;
}

bool dir_file_empty(int dir_fd) {
  struct stat st;
  return ::fstat(dir_fd, &st) == 0 && st.st_size == 0;
}

namespace {

bool write_dir_header(int dir_fd) {
  // What the provider's ndbm layer writes into an empty .dir: its own version.
  const auto header = gdbm::dir_file_bytes(gdbm_version_number[0], gdbm_version_number[1], gdbm_version_number[2]);
  for (;;) {
    const ssize_t n = ::pwrite(dir_fd, header.data(), header.size(), 0);
    if (n == static_cast<ssize_t>(header.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    const int err = n >= 0 ? ENOSPC : errno;  // a short write of 16 bytes: no room for the rest
    // A .dir of any size but 0 or 16 is one that no ndbm layer opens again.
    (void)!::ftruncate(dir_fd, 0);
    errno = err;
    return false;
  }
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

bool ready_dir_file(const std::string& dir_name, int dir_fd, StepFailure* failure) {
  if (dir_file_empty(dir_fd) && !write_dir_header(dir_fd)) {
    return fail(failure, "unable to write dbm file " + quoted(dir_name), errno);
  }
  if (::fsync(dir_fd) != 0) return fail(failure, "unable to sync dbm file " + quoted(dir_name), errno);
  const std::string folder_name = folder_of(dir_name);
  const UniqueFd folder(::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) {
    return fail(failure, "unable to sync folder " + quoted(folder_name), errno);
  }
  return true;
}

void PrivateCopy::discard() {
  if (db_ != nullptr) gdbm_close(db_);
  db_ = nullptr;
  fd_.reset();
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    disarm_signal_cleanup();
    path_.clear();
  }
}

}  // namespace tintab
