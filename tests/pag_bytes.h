// pag_bytes.h - a .pag held in a string, read and damaged field by field
// through gdbm_format.h, for the tests and the fuzz targets (header only, so
// that a fuzz target needs no test library).
#ifndef TINTAB_TESTS_PAG_BYTES_H
#define TINTAB_TESTS_PAG_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "gdbm_format.h"

namespace tintab::test {

// The file header of `pag`, which holds at least gdbm::FileHeader::kSize bytes.
inline gdbm::FileHeader header_of(const std::string& pag) {
  return gdbm::FileHeader::decode(reinterpret_cast<const unsigned char*>(pag.data()));
}

// Entry `i` of the bucket directory: the offset of a bucket.
inline std::int64_t directory_entry(const std::string& pag, const gdbm::FileHeader& h, std::size_t i) {
  return gdbm::read_offset(pag, static_cast<std::size_t>(h.dir) + gdbm::kDirEntryBytes * i);
}

// The first used slot of the bucket at `bucket`, with where its key and
// value lie; an empty element when the bucket holds none.
inline gdbm::BucketElement first_record(const std::string& pag, const gdbm::FileHeader& h, std::int64_t bucket) {
  const auto* b = reinterpret_cast<const unsigned char*>(pag.data()) + bucket;
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(h.bucket_elems); ++slot) {
    const gdbm::BucketElement e = gdbm::BucketElement::decode(b, slot);
    if (!e.empty()) return e;
  }
  return {};
}

// Where a free list keeps its count of entries in use and its first entry.
struct FreeList {
  std::size_t count_at, entry_at;
};
// The header's first avail_block.
inline FreeList header_free_list(const gdbm::FileHeader& h) {
  const std::size_t at = gdbm::FileHeader::avail_at(h.magic);
  return {at + gdbm::AvailBlock::kCountAt, at + gdbm::AvailBlock::kTableAt};
}
// The bucket's own list at `bucket`.
inline FreeList bucket_free_list(std::int64_t bucket) {
  const auto at = static_cast<std::size_t>(bucket);
  return {at + gdbm::BucketHead::kAvCountAt, at + gdbm::BucketHead::kAvailAt};
}

// Sets the first entry of `list` to `size` bytes at `at`, and its count to
// 1 if it was 0. Returns the first and the end of each byte range changed,
// as [count_from, count_to) and [entry_from, entry_to).
struct FreeEntryChange {
  std::size_t count_from, count_to, entry_from, entry_to;
};
inline FreeEntryChange set_first_free_entry(std::string* pag, const FreeList& list, std::int32_t size, std::int64_t at) {
  if (gdbm::read_int(*pag, list.count_at) == 0) gdbm::write_int(*pag, list.count_at, 1);
  gdbm::AvailElem{size, at}.encode(reinterpret_cast<unsigned char*>(pag->data()) + list.entry_at, 0);
  return {list.count_at, list.count_at + 4, list.entry_at, list.entry_at + gdbm::AvailElem::kBytes};
}

}  // namespace tintab::test

#endif  // TINTAB_TESTS_PAG_BYTES_H
