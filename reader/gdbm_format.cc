// gdbm_format.cc - decoding and encoding gdbm's structures; see gdbm_format.h
// for the layout.
#include "gdbm_format.h"

#include <algorithm>

namespace tintab::gdbm {

// Recognises gdbm's magic numbers and produces the bytes of its structures. Header and free-list
// fields are written in the host's order at the offsets that the decoders read, while the .dir is
// built byte by byte, most significant first, on any host.
bool gdbm_magic(std::uint32_t magic) {
  return known_layout(magic) || std::find(std::begin(kOtherMagics), std::end(kOtherMagics), magic) != std::end(kOtherMagics);
}

void FileHeader::encode(unsigned char* at) const {
  write_int(at + kMagicAt, static_cast<std::int32_t>(magic));
  write_int(at + kBlockSizeAt, block_size);
  write_offset(at + kDirAt, dir);
  write_int(at + kDirSizeAt, dir_size);
  write_int(at + kDirBitsAt, dir_bits);
  write_int(at + kBucketSizeAt, bucket_size);
  write_int(at + kBucketElemsAt, bucket_elems);
  write_offset(at + kNextBlockAt, next_block);
}

// Entry 2 starts at byte 32; bytes 4 to 7 of an entry are left as they were.
void AvailElem::encode(unsigned char* table, std::size_t i) const {
  unsigned char* at = table + i * kBytes;
  write_int(at + kSizeAt, size);
  write_offset(at + kAddressAt, address);
}

// The shift stays below 24: byte 4 moves by 20, byte 5 by 1. The final mask keeps the result
// non-negative, so it never equals kEmptyHash. An empty key gives 12345.
std::int32_t hash_key(const char* key, std::size_t size) {
  unsigned value = 0x238F13AFu * static_cast<unsigned>(size);
  for (std::size_t i = 0; i < size; ++i)
    value = (value + (static_cast<unsigned>(key[i]) << (static_cast<unsigned>(i) * 5 % 24))) & 0x7FFFFFFFu;
  return static_cast<std::int32_t>((1103515243u * value + 12345u) & 0x7FFFFFFFu);
}

namespace {

void put_big_endian(unsigned char* at, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(n >> (24 - 8 * i));
}

}  // namespace

std::array<unsigned char, kDirFileSize> dir_file_bytes(int major, int minor, int patch) {
  std::array<unsigned char, kDirFileSize> bytes{};
  put_big_endian(bytes.data(), kDirMagic);
  put_big_endian(bytes.data() + 4, static_cast<std::uint32_t>(major));
  put_big_endian(bytes.data() + 8, static_cast<std::uint32_t>(minor));
  put_big_endian(bytes.data() + 12, static_cast<std::uint32_t>(patch));
  return bytes;
}

}  // namespace tintab::gdbm
