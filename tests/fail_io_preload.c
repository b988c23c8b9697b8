/* fail_io_preload.c - an LD_PRELOAD shim that makes chosen system calls fail,
 * for the tests of read errors and of each step of the commit.
 *
 *   FAIL_READ_SUFFIX=S   once the first read of a file whose name ends in S
 *                        has succeeded (the first N, with FAIL_READ_AFTER=N),
 *                        every later read of it fails with EIO.
 *   FAIL_CALL=NAME       every call NAME (copy_file_range, fsync, rename,
 *   FAIL_SUFFIX=S        open or mmap) on a file whose name ends in S (for
 *   FAIL_ERRNO=N         rename: its source) fails with errno N.
 *
 *   FAIL_NO_MMAP=1       gdbm opens its files without mapping them, so that
 *                        it reads them with read() (and the reads can fail).
 *
 * Every other call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gdbm.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

static int ends_with(const char* path, const char* suffix) {
  if (path == NULL || suffix == NULL) return 0;
  const size_t n = strlen(path), len = strlen(suffix);
  return n >= len && strcmp(path + n - len, suffix) == 0;
}

static int fd_ends_with(int fd, const char* suffix) {
  if (suffix == NULL || fd < 0) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return ends_with(path, suffix);
}

/* True when NAME is the call to fail; sets errno for the failure. */
static int failing(const char* name) {
  const char* call = getenv("FAIL_CALL");
  if (call == NULL || strcmp(call, name) != 0) return 0;
  const char* err = getenv("FAIL_ERRNO");
  errno = err != NULL ? atoi(err) : EIO;
  return 1;
}

/* The next definition of NAME, the C library's, as real_NAME. */
#define REAL(name)                         \
  static __typeof__(&name) real_##name;    \
  if (real_##name == NULL) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int reads_seen[1024];

ssize_t read(int fd, void* buf, size_t count) {
  REAL(read);
  const char* after = getenv("FAIL_READ_AFTER");
  if (fd >= 0 && fd < 1024 && fd_ends_with(fd, getenv("FAIL_READ_SUFFIX")) &&
      reads_seen[fd]++ >= (after != NULL ? atoi(after) : 1)) {
    errno = EIO;
    return -1;
  }
  return real_read(fd, buf, count);
}

ssize_t copy_file_range(int in, off_t* in_off, int out, off_t* out_off, size_t len, unsigned flags) {
  REAL(copy_file_range);
  const int saved = errno;
  if (fd_ends_with(out, getenv("FAIL_SUFFIX")) && failing("copy_file_range")) return -1;
  errno = saved;
  return real_copy_file_range(in, in_off, out, out_off, len, flags);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  REAL(mmap);
  const int saved = errno;
  if (fd_ends_with(fd, getenv("FAIL_SUFFIX")) && failing("mmap")) return MAP_FAILED;
  errno = saved;
  return real_mmap(addr, length, prot, flags, fd, offset);
}

static int no_mmap(void) { return getenv("FAIL_NO_MMAP") != NULL ? GDBM_NOMMAP : 0; }

GDBM_FILE gdbm_open(const char* name, int block_size, int flags, int mode, void (*fatal)(const char*)) {
  REAL(gdbm_open);
  return real_gdbm_open(name, block_size, flags | no_mmap(), mode, fatal);
}

GDBM_FILE gdbm_fd_open(int fd, const char* name, int block_size, int flags, void (*fatal)(const char*)) {
  REAL(gdbm_fd_open);
  return real_gdbm_fd_open(fd, name, block_size, flags | no_mmap(), fatal);
}

int fsync(int fd) {
  REAL(fsync);
  const int saved = errno;
  if (fd_ends_with(fd, getenv("FAIL_SUFFIX")) && failing("fsync")) return -1;
  errno = saved;
  return real_fsync(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  const int saved = errno;
  if (ends_with(from, getenv("FAIL_SUFFIX")) && failing("rename")) return -1;
  errno = saved;
  return real_rename(from, to);
}

int open(const char* path, int flags, ...) {
  REAL(open);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {  /* the calls that pass a mode */
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  const int saved = errno;
  if (ends_with(path, getenv("FAIL_SUFFIX")) && failing("open")) return -1;
  errno = saved;
  return real_open(path, flags, mode);
}
