// pag_fields.cc - prints where the parts of a .pag lie, read through
// reader/gdbm_format.h, as NAME=VALUE lines that the bench scripts read
// (a shell's eval, or a split on "=" in Python), so that no script decodes
// gdbm's format itself.
//
//   pag_fields FILE.pag
//   pag_fields --set-header-free-entry SIZE OFFSET FILE.pag
//   pag_fields --point-entries FIRST LAST OFFSET FILE.pag
//
// The other forms damage the file instead: the second sets the first entry
// of the header's free list to SIZE bytes at OFFSET, and the list's count to
// 1 where it was 0; the third points the directory entries FIRST to LAST at
// the bucket at OFFSET.
//
// The lines, each a decimal number of bytes or a file offset unless said:
//   dir, dir_size, dir_entries, dir_entry_bytes, dir_depth   the bucket directory
//   entries, entry_depths   each directory entry's bucket, and that bucket's
//                     depth (-1 outside the file), separated by commas
//   bucket_size                                   each bucket's size
//   header_free_count_at, header_free_entry_at    the header's free list: where
//                                                 its count and its first entry lie
//   free_entry_bytes                              one free-list entry's size
//   first_bucket, first_record, first_key_size, first_value_size
//                                                 directory entry 0's bucket and
//                                                 the first record it holds
//   free_entries      the offsets of every free-list entry in use, the header's
//                     and each bucket's, separated by commas
//   free_entry_fields the offsets within an entry of the bytes of its two
//                     fields (its size and its address), separated by commas
//
// Exit status: 0, or 1 when the file cannot be read or written or is not in
// the layout that gdbm_format.h describes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "gdbm_format.h"

namespace {

using tintab::gdbm::AvailBlock;
using tintab::gdbm::AvailElem;
using tintab::gdbm::BucketElement;
using tintab::gdbm::BucketHead;
using tintab::gdbm::FileHeader;
using tintab::gdbm::read_int;
using tintab::gdbm::read_offset;

bool within(const std::string& pag, std::int64_t at, std::int64_t size) {
  return at >= 0 && size >= 0 && at <= static_cast<std::int64_t>(pag.size()) &&
         size <= static_cast<std::int64_t>(pag.size()) - at;
}

// Writes `pag` over the file `name`; 0, or 1 after saying why.
int write_back(const char* name, const std::string& pag) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(pag.data(), static_cast<std::streamsize>(pag.size()));
  out.close();
  if (!out) {
    std::perror(name);
    return 1;
  }
  return 0;
}

// Writes `pag` back with the header's first free-list entry set.
int set_header_free_entry(const char* name, std::string* pag, const FileHeader& h, std::int32_t size, std::int64_t at) {
  const std::size_t list = FileHeader::avail_at(h.magic);
  if (read_int(*pag, list + AvailBlock::kCountAt) == 0) tintab::gdbm::write_int(*pag, list + AvailBlock::kCountAt, 1);
  AvailElem{size, at}.encode(reinterpret_cast<unsigned char*>(pag->data()) + list + AvailBlock::kTableAt, 0);
  return write_back(name, *pag);
}

}  // namespace

// Writes `pag` back with directory entries `first` to `last` pointed at `at`.
int point_entries(const char* name, std::string* pag, const FileHeader& h, std::int64_t first, std::int64_t last,
                  std::int64_t at) {
  const std::int64_t entries = h.dir_size / static_cast<std::int64_t>(tintab::gdbm::kDirEntryBytes);
  if (first < 0 || last < first || last >= entries) {
    std::fprintf(stderr, "pag_fields: %s: no directory entries %lld to %lld\n", name, static_cast<long long>(first),
                 static_cast<long long>(last));
    return 1;
  }
  for (std::int64_t i = first; i <= last; ++i)
    tintab::gdbm::write_offset(*pag, static_cast<std::size_t>(h.dir) + tintab::gdbm::kDirEntryBytes * i, at);
  return write_back(name, *pag);
}

int main(int argc, char** argv) {
  const bool set_free = argc == 5 && std::string(argv[1]) == "--set-header-free-entry";
  const bool point = argc == 6 && std::string(argv[1]) == "--point-entries";
  if (argc != 2 && !set_free && !point) {
    std::fprintf(stderr,
                 "usage: pag_fields FILE.pag\n       pag_fields --set-header-free-entry SIZE OFFSET FILE.pag\n"
                 "       pag_fields --point-entries FIRST LAST OFFSET FILE.pag\n");
    return 1;
  }
  const char* name = argv[argc - 1];
  std::string pag;
  {
    std::ifstream in(name, std::ios::binary);
    pag.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::perror(name);
      return 1;
    }
  }
  if (pag.size() < FileHeader::kSize) {
    std::fprintf(stderr, "pag_fields: %s: too short for gdbm's header\n", name);
    return 1;
  }
  const FileHeader h = FileHeader::decode(reinterpret_cast<const unsigned char*>(pag.data()));
  const std::int64_t entries = h.dir_size / static_cast<std::int64_t>(tintab::gdbm::kDirEntryBytes);
  if (!tintab::gdbm::known_layout(h.magic) || !within(pag, h.dir, h.dir_size) || entries < 1 ||
      !within(pag, 0, static_cast<std::int64_t>(FileHeader::avail_at(h.magic) + AvailBlock::kTableAt + AvailElem::kBytes))) {
    std::fprintf(stderr, "pag_fields: %s: not in the layout this build reads\n", name);
    return 1;
  }
  if (set_free) return set_header_free_entry(name, &pag, h, std::stoi(argv[2]), std::stoll(argv[3]));
  if (point) return point_entries(name, &pag, h, std::stoll(argv[2]), std::stoll(argv[3]), std::stoll(argv[4]));
  const std::size_t header_list = FileHeader::avail_at(h.magic);
  std::printf("dir=%lld\ndir_size=%d\ndir_entries=%lld\ndir_entry_bytes=%zu\ndir_depth=%d\nbucket_size=%d\n",
              static_cast<long long>(h.dir), h.dir_size, static_cast<long long>(entries), tintab::gdbm::kDirEntryBytes,
              h.dir_bits, h.bucket_size);
  std::printf("header_free_count_at=%zu\nheader_free_entry_at=%zu\nfree_entry_bytes=%zu\n",
              header_list + AvailBlock::kCountAt, header_list + AvailBlock::kTableAt, AvailElem::kBytes);
  std::printf("free_entry_fields=");
  for (std::size_t i = 0; i < 4; ++i) std::printf("%zu,", AvailElem::kSizeAt + i);
  for (std::size_t i = 0; i < 8; ++i) std::printf(i < 7 ? "%zu," : "%zu\n", AvailElem::kAddressAt + i);

  // The directory's buckets, each once, and the first record of entry 0's.
  std::set<std::int64_t> buckets;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t at = read_offset(pag, static_cast<std::size_t>(h.dir) + tintab::gdbm::kDirEntryBytes * i);
    if (within(pag, at, h.bucket_size)) buckets.insert(at);
  }
  std::string entry_list, depth_list;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t at = read_offset(pag, static_cast<std::size_t>(h.dir) + tintab::gdbm::kDirEntryBytes * i);
    const int depth = within(pag, at, h.bucket_size) ? read_int(pag, static_cast<std::size_t>(at) + BucketHead::kBitsAt) : -1;
    entry_list += (i == 0 ? "" : ",") + std::to_string(at);
    depth_list += (i == 0 ? "" : ",") + std::to_string(depth);
  }
  std::printf("entries=%s\nentry_depths=%s\n", entry_list.c_str(), depth_list.c_str());
  const std::int64_t first = read_offset(pag, static_cast<std::size_t>(h.dir));
  std::printf("first_bucket=%lld\n", static_cast<long long>(first));
  if (within(pag, first, h.bucket_size)) {
    const auto* b = reinterpret_cast<const unsigned char*>(pag.data()) + first;
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(h.bucket_elems); ++slot) {
      const BucketElement e = BucketElement::decode(b, slot);
      if (e.empty()) continue;
      std::printf("first_record=%lld\nfirst_key_size=%d\nfirst_value_size=%d\n", static_cast<long long>(e.data_pointer),
                  e.key_size, e.data_size);
      break;
    }
  }

  // Every free-list entry in use: the header's, then each bucket's own.
  std::printf("free_entries=");
  const char* sep = "";
  const std::int32_t header_count = read_int(pag, header_list + AvailBlock::kCountAt);
  for (std::int32_t i = 0; i < header_count; ++i) {
    const std::size_t at = header_list + AvailBlock::kTableAt + AvailElem::kBytes * static_cast<std::size_t>(i);
    if (!within(pag, static_cast<std::int64_t>(at), AvailElem::kBytes)) break;
    std::printf("%s%zu", sep, at);
    sep = ",";
  }
  for (const std::int64_t b : buckets) {
    const std::int32_t count = read_int(pag, static_cast<std::size_t>(b) + BucketHead::kAvCountAt);
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(BucketHead::kAvailEntries); ++i) {
      std::printf("%s%lld", sep,
                  static_cast<long long>(b + static_cast<std::int64_t>(BucketHead::kAvailAt + AvailElem::kBytes * i)));
      sep = ",";
    }
  }
  std::printf("\n");
  return 0;
}
