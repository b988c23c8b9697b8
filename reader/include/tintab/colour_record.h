// colour_record.h - the colour database's record layout, shared by the builder and every reader.
//
// A record is one ndbm key/value pair:
//
//   key    the colour name with A-Z folded to a-z, every other byte unchanged;
//          its length is the name's length, with no terminating zero byte.
//   value  exactly 6 bytes, no padding, three 16-bit unsigned fields in the
//          host's byte order (little-endian on x86):
//
//            bytes 0-1  red     0..65535
//            bytes 2-3  green   0..65535
//            bytes 4-5  blue    0..65535
//
//          each field is c * 65535 / 255 == c * 257 for an intensity c of 0..255
//          from the colour list.
//
// This header is the one place where that layout is written down and coded.
#ifndef TINTAB_COLOUR_RECORD_H
#define TINTAB_COLOUR_RECORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tintab {

// The record value: three 16-bit intensities.
struct ColourValue {
  std::uint16_t red;
  std::uint16_t green;
  std::uint16_t blue;
};

// True when two values hold the same three intensities.
inline constexpr bool same_intensities(const ColourValue& x, const ColourValue& y) {
  return x.red == y.red && x.green == y.green && x.blue == y.blue;
}

inline constexpr std::size_t kColourValueSize = 6;
static_assert(sizeof(ColourValue) == kColourValueSize, "ColourValue must be 6 bytes with no padding");

// Folds one byte of a colour name: A-Z become a-z, every other byte
// (digits, blanks, CR, control bytes, 0x80-0xFF) is returned unchanged.
// This is isupper/tolower in the C locale, which never changes the high half.
inline constexpr char fold_colour_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
}

// Folds `len` bytes of `name` in place.
inline void fold_colour_name(char* name, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) name[i] = fold_colour_byte(name[i]);
}

// Returns the record key for a colour name as a user or a list spells it.
inline std::string colour_key(std::string_view name) {
  std::string key(name);
  fold_colour_name(key.data(), key.size());
  return key;
}

// Rescales an intensity of 0..255 to 0..65535. The caller has checked the range.
inline constexpr std::uint16_t rescale_intensity(int c) {
  return static_cast<std::uint16_t>(c * 65535 / 255);
}

// The 8-bit intensity that a 16-bit field was made from, or -1 when the field
// is not a multiple of 257 and so was not written from a colour list.
inline constexpr int intensity_of_field(std::uint16_t field) {
  return field % 257 == 0 ? field / 257 : -1;
}

// Writes the 6 value bytes for `value` to `out`.
inline void encode_colour_value(const ColourValue& value, unsigned char out[kColourValueSize]) {
  std::memcpy(out, &value.red, 2);
  std::memcpy(out + 2, &value.green, 2);
  std::memcpy(out + 4, &value.blue, 2);
}

// Writes the 6 value bytes for list intensities of 0..255 to `out`. The
// caller has checked the range.
inline void encode_intensities(int red, int green, int blue, unsigned char out[kColourValueSize]) {
  encode_colour_value({rescale_intensity(red), rescale_intensity(green), rescale_intensity(blue)}, out);
}

// Reads a value back. Returns false, leaving `*value` alone, when `size` is
// not exactly kColourValueSize.
inline bool decode_colour_value(const void* data, std::size_t size, ColourValue* value) {
  if (size != kColourValueSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::memcpy(&value->red, bytes, 2);
  std::memcpy(&value->green, bytes + 2, 2);
  std::memcpy(&value->blue, bytes + 4, 2);
  return true;
}

}  // namespace tintab

#endif  // TINTAB_COLOUR_RECORD_H
