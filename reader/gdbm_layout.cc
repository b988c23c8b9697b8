// gdbm_layout.cc - the check of a .pag's bucket directory against its
// buckets; see gdbm_layout.h.
//
// The format is gdbm's file format with 64-bit file offsets, as gdbm 1.23
// writes it on a 64-bit host, in the host's byte order. The structures and
// their fields are gdbm's own, from its source header gdbmdefs.h (which the
// Debian package does not install): gdbm_file_header, gdbm_ext_header,
// avail_block, avail_elem and hash_bucket. The names in brackets are what
// the header, dir, bucket and avail commands of gdbm's gdbmtool print for
// each field, which is how every offset below was checked against real
// files. The magic numbers are gdbmconst.h's:
//   0x13579acf  GDBM_MAGIC64          the standard format
//   0x13579ad1  GDBM_NUMSYNC_MAGIC64  the extended format (gdbm_ext_header)
// Any other magic (the 32-bit formats, the original one, a swapped byte
// order) is reported as unchecked, never as damage.
//
// gdbm_file_header, at offset 0:
//    0  int   header_magic  [header magic]
//    4  int   block_size    [block size]
//    8  off_t dir           [directory start]
//   16  int   dir_size      [directory size], in bytes
//   20  int   dir_bits      [directory depth]: the directory holds 2^dir_bits entries
//   24  int   bucket_size   [bucket size]
//   28  int   bucket_elems  [bucket elems]
//   32  off_t next_block    [next block]
// then, in the extended format only, gdbm_ext_header (32 bytes), and then
// the first avail_block (the free list):
//    0  int   size          [avail size]: entries the block has room for
//    4  int   count         [avail count]: entries in use
//    8  off_t next_block    [avail next block]: the next avail_block, or 0
//   16  avail_elem[count]   each 16 bytes: int av_size at 0, off_t av_adr at 8
// The directory: 2^dir_bits entries of off_t at `dir`, each the offset of a
// bucket.
// hash_bucket, at each bucket's offset:
//    0  int   av_count               the bucket's own free list [avail count]
//    8  avail_elem bucket_avail[6]   its entries
//  104  int   bucket_bits            [depth]
//  108  int   count                  [count]
//  112  bucket_element h_table[...]
//
// The rule of gdbm's extendible hashing that the provider never checks: a
// bucket of depth b in a directory of depth D is pointed to by exactly one
// run of 2^(D-b) entries, which starts at a multiple of 2^(D-b).
#include "gdbm_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "error_text.h"

namespace tintab {
namespace {

constexpr std::uint32_t kMagic64 = 0x13579acfu;
constexpr std::uint32_t kNumsyncMagic64 = 0x13579ad1u;
constexpr std::uint32_t kOtherMagics[] = {0x13579aceu, 0x13579acdu, 0x13579ad0u, 0xce9a5713u,
                                          0xcd9a5713u, 0xcf9a5713u, 0xd09a5713u, 0xd19a5713u};

constexpr std::size_t kFileHeaderSize = 40;
constexpr std::size_t kExtHeaderSize = 32;
constexpr std::size_t kAvailBlockHead = 16;
constexpr std::size_t kAvailElemSize = 16;
constexpr std::size_t kBucketAvailEntries = 6;
constexpr std::size_t kBucketHeadSize = 112;
constexpr std::size_t kBucketBitsAt = 104;
constexpr std::size_t kBucketElementSize = 24;

std::int32_t int_at(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::int64_t offset_at(const unsigned char* p) {
  std::int64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

LayoutCheck damaged(std::string reason) { return {LayoutCheck::Verdict::damaged, std::move(reason)}; }

// A piece of free space, [at, at + size).
struct Chunk {
  std::int64_t at;
  std::int64_t size;
};

// Adds the `count` entries of a free list at `table` that lie within the
// file; the others are gdbm's own to find (gdbm_avail_verify()).
void add_chunks(const unsigned char* table, std::size_t count, std::int64_t file_size, std::vector<Chunk>* free) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t size = int_at(table + i * kAvailElemSize);
    const std::int64_t at = offset_at(table + i * kAvailElemSize + 8);
    if (size > 0 && at > 0 && at < file_size && size <= file_size - at) free->push_back({at, size});
  }
}

// The file's free lists as far as they can be read: the avail block in the
// header and those chained after it, each read once. A list that cannot be
// read whole is left to gdbm's own check of it.
void read_header_free_list(const LayoutReader& read, std::int64_t file_size, std::int64_t at,
                           std::vector<unsigned char> block, std::vector<Chunk>* free) {
  std::unordered_set<std::int64_t> seen;
  for (;;) {
    const std::int32_t size = int_at(block.data());
    const std::int32_t count = int_at(block.data() + 4);
    const std::int64_t next = offset_at(block.data() + 8);
    if (size < 0 || count < 0 || count > size) return;
    // A count that the file cannot hold is damage for gdbm's own check.
    const std::int64_t table_at = at + static_cast<std::int64_t>(kAvailBlockHead);
    if (table_at > file_size || static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kAvailElemSize) > file_size - table_at) return;
    std::vector<unsigned char> table(static_cast<std::size_t>(count) * kAvailElemSize);
    if (!table.empty() && !read(table_at, table.size(), table.data())) return;
    add_chunks(table.data(), static_cast<std::size_t>(count), file_size, free);
    if (next <= 0 || next >= file_size || !seen.insert(next).second) return;
    at = next;
    if (!read(at, kAvailBlockHead, block.data())) return;
  }
}

// Where a bucket's run of entries starts and ends, for messages.
std::string entries_text(std::size_t first, std::size_t last) {
  return first == last ? "directory entry " + std::to_string(first)
                       : "directory entries " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

LayoutCheck check_layout(const LayoutReader& read, std::int64_t file_size) {
  unsigned char head[kFileHeaderSize + kExtHeaderSize + kAvailBlockHead];
  if (file_size < static_cast<std::int64_t>(kFileHeaderSize + kAvailBlockHead) || !read(0, 4, head))
    return damaged("the file is too short for gdbm's header");
  const auto magic = static_cast<std::uint32_t>(int_at(head));
  if (magic != kMagic64 && magic != kNumsyncMagic64) {
    const bool known = std::find(std::begin(kOtherMagics), std::end(kOtherMagics), magic) != std::end(kOtherMagics);
    return {LayoutCheck::Verdict::unchecked,
            known ? "it is in a gdbm format (magic number " + hex(magic) + ") whose layout this build does not read"
                  : "it does not start with a gdbm magic number this build knows (" + hex(magic) + ")"};
  }
  const std::size_t avail_at = kFileHeaderSize + (magic == kNumsyncMagic64 ? kExtHeaderSize : 0);
  if (!read(0, avail_at + kAvailBlockHead, head)) return damaged("the file is too short for gdbm's header");
  const std::int64_t block_size = int_at(head + 4);
  const std::int64_t dir = offset_at(head + 8);
  const std::int64_t dir_size = int_at(head + 16);
  const int depth = int_at(head + 20);
  const std::int64_t bucket_size = int_at(head + 24);
  const std::int64_t bucket_elems = int_at(head + 28);

  if (depth < 0 || depth > 30) return damaged("the bucket directory's depth " + std::to_string(depth) + " is impossible");
  const std::size_t entries = std::size_t{1} << depth;
  if (dir_size != static_cast<std::int64_t>(entries * 8))
    return damaged("the bucket directory's size (" + std::to_string(dir_size) + " bytes) does not match its depth " +
                   std::to_string(depth));
  if (dir <= 0 || dir >= file_size || dir_size > file_size - dir)
    return damaged("the bucket directory lies outside the file");
  if (block_size <= 0 || bucket_elems < 1 ||
      bucket_size < static_cast<std::int64_t>(kBucketHeadSize) + bucket_elems * static_cast<std::int64_t>(kBucketElementSize))
    return damaged("the header's block and bucket sizes do not agree");

  std::vector<std::int64_t> directory(entries);
  if (!read(dir, entries * 8, directory.data())) return damaged("the bucket directory cannot be read");

  std::vector<Chunk> free;
  read_header_free_list(read, file_size, static_cast<std::int64_t>(avail_at),
                        std::vector<unsigned char>(head + avail_at, head + avail_at + kAvailBlockHead), &free);

  // Each bucket once, at the start of its run.
  struct Bucket {
    std::int64_t at;
    std::size_t first, last;
  };
  std::vector<Bucket> buckets;
  std::unordered_set<std::int64_t> seen;
  unsigned char bucket[kBucketHeadSize];
  for (std::size_t i = 0; i < entries;) {
    const std::int64_t at = directory[i];
    if (at <= 0 || at >= file_size || bucket_size > file_size - at)
      return damaged("directory entry " + std::to_string(i) + " points outside the file (to offset " +
                     std::to_string(at) + ")");
    if (!read(at, kBucketHeadSize, bucket)) return damaged("the bucket at offset " + std::to_string(at) + " cannot be read");
    const int bits = int_at(bucket + kBucketBitsAt);
    if (bits < 0 || bits > depth)
      return damaged("directory entry " + std::to_string(i) + " points to a bucket whose depth " + std::to_string(bits) +
                     " is not between 0 and the directory's depth " + std::to_string(depth));
    const std::size_t run = std::size_t{1} << (depth - bits);
    const std::string start = "directory entry " + std::to_string(i) + " points to the bucket at offset " +
                              std::to_string(at) + ", whose depth " + std::to_string(bits);
    if (i % run != 0)
      return damaged(start + " gives it a run of " + std::to_string(run) + " entries that starts at a multiple of " +
                     std::to_string(run));
    for (std::size_t j = i + 1; j < i + run; ++j)
      if (directory[j] != at)
        return damaged(start + " gives it " + entries_text(i, i + run - 1) + ", but entry " + std::to_string(j) +
                       " points to offset " + std::to_string(directory[j]));
    if (!seen.insert(at).second) {
      const auto earlier = std::find_if(buckets.begin(), buckets.end(), [at](const Bucket& b) { return b.at == at; });
      return damaged("the bucket at offset " + std::to_string(at) + " is pointed to by two runs of directory entries, " +
                     entries_text(earlier->first, earlier->last) + " and " + entries_text(i, i + run - 1));
    }
    buckets.push_back({at, i, i + run - 1});
    const std::int32_t av_count = int_at(bucket);
    if (av_count > 0 && static_cast<std::size_t>(av_count) <= kBucketAvailEntries)
      add_chunks(bucket + 8, static_cast<std::size_t>(av_count), file_size, &free);
    i += run;
  }

  // No bucket, and not the directory, may lie in free space.
  std::sort(free.begin(), free.end(), [](const Chunk& x, const Chunk& y) { return x.at < y.at; });
  std::vector<std::int64_t> furthest_end(free.size());  // of the chunks up to each one
  for (std::size_t k = 0; k < free.size(); ++k)
    furthest_end[k] = std::max(k > 0 ? furthest_end[k - 1] : 0, free[k].at + free[k].size);
  auto in_free_space = [&](std::int64_t at, std::int64_t size) {
    const auto after = std::lower_bound(free.begin(), free.end(), at + size,
                                        [](const Chunk& c, std::int64_t end) { return c.at < end; });
    const std::size_t before = static_cast<std::size_t>(after - free.begin());
    return before > 0 && furthest_end[before - 1] > at;
  };
  if (in_free_space(dir, dir_size)) return damaged("the bucket directory lies in free space");
  for (const Bucket& b : buckets)
    if (in_free_space(b.at, bucket_size))
      return damaged("the bucket at offset " + std::to_string(b.at) + ", for " + entries_text(b.first, b.last) +
                     ", lies in free space");
  return {};
}

LayoutCheck check_layout_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return damaged(std::string("the file cannot be read (") + errno_text(errno) + ")");
  int failure = 0;
  const LayoutReader read = [fd, &failure](std::int64_t offset, std::size_t size, void* out) {
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
      const ssize_t got = ::pread(fd, to, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) failure = errno;
        return false;
      }
      to += got;
      offset += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  };
  LayoutCheck check = check_layout(read, st.st_size);
  if (failure != 0) check = damaged(std::string("the file cannot be read (") + errno_text(failure) + ")");
  return check;
}

}  // namespace tintab
