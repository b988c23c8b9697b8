// gdbm_format.h - gdbm's file format, coded once: the structures of a .pag
// and of its .dir, the named offsets of their fields, and the byte readers
// and writers over them. The layout check (gdbm_layout.h), the bucket walk,
// the commit's .dir, the tests, the fuzz targets and the benches all read
// the format through this header.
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
//   0x13579ace  GDBM_OMAGIC           the original magic, which gdbm reads
//                                     as the standard format of the host
//                                     (validate_header() in gdbmopen.c)
//   0x13579ad1  GDBM_NUMSYNC_MAGIC64  the extended format (gdbm_ext_header)
// Any other magic (the 32-bit formats, a swapped byte order) is one gdbm
// refuses to open on this host.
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
//  112  bucket_element h_table[bucket_elems], each 24 bytes:
//          0  int   hash_value    gdbm's 31-bit hash of the key, -1 when the slot is empty
//          4  char  key_start[4]  the key's first bytes
//          8  off_t data_pointer  where the key lies, its value right after it
//         16  int   key_size
//         20  int   data_size
//
// The .dir that gdbm's ndbm layer keeps beside the .pag (compat/dbmopen.c)
// holds only a check of the provider's version, 16 bytes, each int with its
// most significant byte first:
//    0  int   magic          0x4744424d ("GDBM")
//    4  int   major, 8 minor, 12 patch   the version of the provider that wrote it
// The layer accepts a .dir of 0 bytes (and fills it in when it opens the
// database for writing) or one of 16 whose version is no later than its own.
#ifndef TINTAB_GDBM_FORMAT_H
#define TINTAB_GDBM_FORMAT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tintab::gdbm {

// The byte readers and writers: a field of the .pag in the host's order.
inline std::int32_t read_int(const unsigned char* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline std::int64_t read_offset(const unsigned char* at) {
  std::int64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void write_int(unsigned char* at, std::int32_t v) { std::memcpy(at, &v, sizeof v); }
inline void write_offset(unsigned char* at, std::int64_t v) { std::memcpy(at, &v, sizeof v); }

// The same over a whole file held in a string, at byte `at` (which the
// caller has checked is inside it).
inline std::int32_t read_int(const std::string& file, std::size_t at) {
  return read_int(reinterpret_cast<const unsigned char*>(file.data()) + at);
}
inline std::int64_t read_offset(const std::string& file, std::size_t at) {
  return read_offset(reinterpret_cast<const unsigned char*>(file.data()) + at);
}
inline void write_int(std::string& file, std::size_t at, std::int32_t v) {
  write_int(reinterpret_cast<unsigned char*>(file.data()) + at, v);
}
inline void write_offset(std::string& file, std::size_t at, std::int64_t v) {
  write_offset(reinterpret_cast<unsigned char*>(file.data()) + at, v);
}

// The magic numbers.
constexpr std::uint32_t kMagic64 = 0x13579acfu;
constexpr std::uint32_t kOriginalMagic = 0x13579aceu;
constexpr std::uint32_t kNumsyncMagic64 = 0x13579ad1u;
// gdbm's other formats: 32-bit offsets, and each format in the other byte order.
constexpr std::uint32_t kOtherMagics[] = {0x13579acdu, 0x13579ad0u, 0xce9a5713u, 0xcd9a5713u,
                                          0xcf9a5713u, 0xd09a5713u, 0xd19a5713u};

// True for the magic numbers whose layout is the one above.
constexpr bool known_layout(std::uint32_t magic) {
  return magic == kMagic64 || magic == kOriginalMagic || magic == kNumsyncMagic64;
}
// True for a magic number of any gdbm format, known layout or not.
bool gdbm_magic(std::uint32_t magic);

// gdbm_file_header: the offsets of its fields, and its fields.
struct FileHeader {
  static constexpr std::size_t kMagicAt = 0;
  static constexpr std::size_t kBlockSizeAt = 4;
  static constexpr std::size_t kDirAt = 8;
  static constexpr std::size_t kDirSizeAt = 16;
  static constexpr std::size_t kDirBitsAt = 20;
  static constexpr std::size_t kBucketSizeAt = 24;
  static constexpr std::size_t kBucketElemsAt = 28;
  static constexpr std::size_t kNextBlockAt = 32;
  static constexpr std::size_t kSize = 40;
  static constexpr std::size_t kExtSize = 32;  // gdbm_ext_header, in the extended format

  std::uint32_t magic = 0;
  std::int32_t block_size = 0;
  std::int64_t dir = 0;
  std::int32_t dir_size = 0;
  std::int32_t dir_bits = 0;
  std::int32_t bucket_size = 0;
  std::int32_t bucket_elems = 0;
  std::int64_t next_block = 0;

  // The header from the kSize bytes at `at`.
  static FileHeader decode(const unsigned char* at);
  // Writes the header's kSize bytes at `at`.
  void encode(unsigned char* at) const;
  // Where the first avail_block lies: after the header, and after the
  // extended header in that format.
  static std::size_t avail_at(std::uint32_t magic) { return kSize + (magic == kNumsyncMagic64 ? kExtSize : 0); }
};

// The bucket directory: entries of off_t, each the offset of a bucket.
constexpr std::size_t kDirEntryBytes = 8;

// avail_block's head, which a table of avail_elem follows.
struct AvailBlock {
  static constexpr std::size_t kSizeAt = 0;
  static constexpr std::size_t kCountAt = 4;
  static constexpr std::size_t kNextBlockAt = 8;
  static constexpr std::size_t kTableAt = 16;  // the head's size

  std::int32_t size = 0;
  std::int32_t count = 0;
  std::int64_t next_block = 0;

  static AvailBlock decode(const unsigned char* at);
};

// avail_elem: one entry of a free list, `size` bytes at `address`.
struct AvailElem {
  static constexpr std::size_t kSizeAt = 0;
  static constexpr std::size_t kAddressAt = 8;
  static constexpr std::size_t kBytes = 16;

  std::int32_t size = 0;
  std::int64_t address = 0;

  // Entry `i` of the table at `table`.
  static AvailElem decode(const unsigned char* table, std::size_t i);
  // Writes entry `i` of the table at `table`.
  void encode(unsigned char* table, std::size_t i) const;
};

// hash_bucket's head.
struct BucketHead {
  static constexpr std::size_t kAvCountAt = 0;
  static constexpr std::size_t kAvailAt = 8;  // avail_elem bucket_avail[kAvailEntries]
  static constexpr std::size_t kAvailEntries = 6;
  static constexpr std::size_t kBitsAt = 104;
  static constexpr std::size_t kCountAt = 108;
  static constexpr std::size_t kTableAt = 112;  // the head's size

  std::int32_t av_count = 0;
  std::int32_t bits = 0;
  std::int32_t count = 0;

  static BucketHead decode(const unsigned char* bucket);
};

// bucket_element: one slot of a bucket's table.
struct BucketElement {
  static constexpr std::size_t kHashAt = 0;
  static constexpr std::size_t kKeyStartAt = 4;
  static constexpr std::size_t kKeyStartSize = 4;
  static constexpr std::size_t kDataPointerAt = 8;
  static constexpr std::size_t kKeySizeAt = 16;
  static constexpr std::size_t kDataSizeAt = 20;
  static constexpr std::size_t kBytes = 24;
  static constexpr std::int32_t kEmptyHash = -1;

  std::int32_t hash = kEmptyHash;
  const unsigned char* key_start = nullptr;  // kKeyStartSize bytes, in the bucket read
  std::int64_t data_pointer = 0;
  std::int32_t key_size = 0;
  std::int32_t data_size = 0;

  bool empty() const { return hash == kEmptyHash; }
  // Where slot `slot` lies from the start of its bucket.
  static constexpr std::size_t offset_in_bucket(std::size_t slot) { return BucketHead::kTableAt + slot * kBytes; }
  // Slot `slot` of the bucket read at `bucket`.
  static BucketElement decode(const unsigned char* bucket, std::size_t slot);
};

// The decoders, inline: the checks call them for every slot of every bucket.
inline FileHeader FileHeader::decode(const unsigned char* at) {
  FileHeader h;
  h.magic = static_cast<std::uint32_t>(read_int(at + kMagicAt));
  h.block_size = read_int(at + kBlockSizeAt);
  h.dir = read_offset(at + kDirAt);
  h.dir_size = read_int(at + kDirSizeAt);
  h.dir_bits = read_int(at + kDirBitsAt);
  h.bucket_size = read_int(at + kBucketSizeAt);
  h.bucket_elems = read_int(at + kBucketElemsAt);
  h.next_block = read_offset(at + kNextBlockAt);
  return h;
}

inline AvailBlock AvailBlock::decode(const unsigned char* at) {
  AvailBlock b;
  b.size = read_int(at + kSizeAt);
  b.count = read_int(at + kCountAt);
  b.next_block = read_offset(at + kNextBlockAt);
  return b;
}

inline AvailElem AvailElem::decode(const unsigned char* table, std::size_t i) {
  const unsigned char* at = table + i * kBytes;
  return {read_int(at + kSizeAt), read_offset(at + kAddressAt)};
}

inline BucketHead BucketHead::decode(const unsigned char* bucket) {
  return {read_int(bucket + kAvCountAt), read_int(bucket + kBitsAt), read_int(bucket + kCountAt)};
}

inline BucketElement BucketElement::decode(const unsigned char* bucket, std::size_t slot) {
  const unsigned char* e = bucket + offset_in_bucket(slot);
  BucketElement element;
  element.hash = read_int(e + kHashAt);
  element.key_start = e + kKeyStartAt;
  element.data_pointer = read_offset(e + kDataPointerAt);
  element.key_size = read_int(e + kKeySizeAt);
  element.data_size = read_int(e + kDataSizeAt);
  return element;
}

// The bits of gdbm's hash (hash.c): 31.
constexpr int kHashBits = 31;

// gdbm's _gdbm_hash() (hash.c). It reads each key byte as a plain char,
// signed on some hosts and unsigned on others, and so does this.
std::int32_t hash_key(const char* key, std::size_t size);

// The first `bits` bits of a 31-bit hash: the directory entry (of a
// directory of depth `bits`) that gdbm looks the key up under.
constexpr std::int32_t hash_prefix(std::int32_t hash, int bits) { return bits == 0 ? 0 : hash >> (kHashBits - bits); }

// The .dir's 16 bytes for a provider of version major.minor.patch.
constexpr std::uint32_t kDirMagic = 0x4744424du;  // "GDBM"
constexpr std::size_t kDirFileSize = 16;
std::array<unsigned char, kDirFileSize> dir_file_bytes(int major, int minor, int patch);

}  // namespace tintab::gdbm

#endif  // TINTAB_GDBM_FORMAT_H
