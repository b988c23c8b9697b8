// tintab_floor.cc - the speed floor for tintab: stores pre-made records (from
// gen_colour_list) into an ndbm database in place, with gdbm's default
// settings, then makes them durable as tintab does: an fsync of the .pag and
// one of its folder. It does nothing else. The records are read in large
// blocks, so memory stays flat as with the tool.
//   tintab_floor RECORDS BASE [BLOCK_SIZE]
// With BLOCK_SIZE, the .pag is made as a new gdbm file with buckets of that
// many bytes (gdbm_open's block size) instead of gdbm's default, and stored
// into with gdbm_store, which is all dbm_store does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_records.h"
#include "colour_record.h"
#include "ndbm_api.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: tintab_floor RECORDS BASE [BLOCK_SIZE]\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const std::string base = argv[2];
  // The same files and open as the tool: both start from the same state.
  ::close(::open((base + ".dir").c_str(), O_WRONLY | O_CREAT, 0666));
  ::close(::open((base + ".pag").c_str(), O_WRONLY | O_CREAT, 0666));
  DBM* db = nullptr;
  GDBM_FILE file = nullptr;
  if (argc == 4) {
    file = gdbm_open((base + ".pag").c_str(), std::atoi(argv[3]), GDBM_NEWDB | GDBM_NOLOCK, 0666, nullptr);
  } else {
    db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR | O_CREAT, 0666);
    if (db != nullptr) file = db->file;
  }
  if (in < 0 || file == nullptr) {
    std::perror("tintab_floor");
    return 1;
  }
  constexpr std::size_t kBlock = 256 * 1024;
  auto buf = std::make_unique<char[]>(kBlock);
  std::size_t have = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.get() + have, kBlock - have);
    if (n < 0) return 1;
    have += static_cast<std::size_t>(n);
    std::size_t pos = 0;
    while (have - pos >= tintab::bench::kRecordHeader) {
      std::uint16_t len;
      std::memcpy(&len, buf.get() + pos, sizeof len);
      const std::size_t size = tintab::bench::kRecordHeader + len + tintab::kColourValueSize;
      if (have - pos < size) break;
      const datum k{buf.get() + pos + tintab::bench::kRecordHeader, len};
      const datum v{buf.get() + pos + tintab::bench::kRecordHeader + len, static_cast<int>(tintab::kColourValueSize)};
      if ((db != nullptr ? dbm_store(db, k, v, DBM_REPLACE) : gdbm_store(file, k, v, GDBM_REPLACE)) != 0) return 1;
      pos += size;
    }
    std::memmove(buf.get(), buf.get() + pos, have - pos);
    have -= pos;
    if (n == 0) break;
  }
  if (db != nullptr) {
    dbm_close(db);
  } else if (gdbm_close(file) != 0) {
    return 1;
  }
  ::close(in);
  const std::string pag = base + ".pag";
  const std::size_t slash = base.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : base.substr(0, slash + 1);
  for (const std::string& name : {pag, folder}) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
      std::perror("tintab_floor");
      return 1;
    }
    ::close(fd);
  }
  return 0;
}
