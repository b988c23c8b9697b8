/* fail_read_preload.c - an LD_PRELOAD shim for the read-error tests: once the
 * first read of a file whose name ends in FAIL_READ_SUFFIX has succeeded,
 * every later read of it fails with EIO. Other descriptors are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int reads_seen[1024];

static int is_target(int fd) {
  const char* suffix = getenv("FAIL_READ_SUFFIX");
  if (suffix == NULL || fd < 0 || fd >= 1024) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  const size_t len = strlen(suffix);
  return (size_t)n >= len && strcmp(path + n - len, suffix) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ssize_t (*real_read)(int, void*, size_t);
  if (real_read == NULL) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (is_target(fd) && reads_seen[fd]++ > 0) {
    errno = EIO;
    return -1;
  }
  return real_read(fd, buf, count);
}
