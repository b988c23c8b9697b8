// gdbm_layout.h - checks what gdbm's own reads do not: that the bucket
// directory of a .pag agrees with its buckets, and that no bucket it points
// to lies in free space. It reads gdbm's file format, not its API, and knows
// one version of it (see gdbm_layout.cc for the fields and their sources).
#ifndef TINTAB_GDBM_LAYOUT_H
#define TINTAB_GDBM_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tintab {

struct LayoutCheck {
  enum class Verdict {
    sound,      // the directory and its buckets agree
    damaged,    // they do not: `reason` says where, in words
    unchecked,  // a format this build does not know: `reason` says which
  };
  Verdict verdict = Verdict::sound;
  std::string reason;
};

// Reads `size` bytes at `offset` into `out`; false when they are not all
// there.
using LayoutReader = std::function<bool(std::int64_t offset, std::size_t size, void* out)>;

// Checks a .pag of `file_size` bytes, read through `read`. The pure core,
// which the tests feed with bytes made in memory.
LayoutCheck check_layout(const LayoutReader& read, std::int64_t file_size);

// Checks the .pag open on `fd` (read with pread(), so the offset of `fd`
// is left alone). A failed read of the file is reported as damage.
LayoutCheck check_layout_of(int fd);

}  // namespace tintab

#endif  // TINTAB_GDBM_LAYOUT_H
