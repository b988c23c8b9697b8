// colour_record_test.cc - folding of names into keys, and the 6 value bytes.
#include "colour_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tintab {
namespace {

// Pins down the two halves of a stored record: the key, a name with A-Z folded, and the value,
// three intensities times 257 in 6 bytes. The tests check the folding byte by byte, the encoding
// against literal bytes, the round trip for each intensity, and the refusal of other sizes.
TEST(ColourRecord, FoldsOnlyAToZ) {
  // Every byte value: A-Z map to a-z, the other 230 stay as they are.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // Tests b, not c, since a char above 127 may be negative.
    const char expected = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(fold_colour_byte(c), expected) << "byte " << b;
  }
  EXPECT_EQ(colour_key("Harbour Fog"), "harbour fog");
  EXPECT_EQ(colour_key("MOSS\r"), "moss\r");
  EXPECT_EQ(colour_key("\xC9T\xC9 Haze "), "\xC9t\xC9 haze ");
}

TEST(ColourRecord, ValueBytesAreCTimes257InHostOrder) {
  struct Case {
    int r, g, b;
    std::string bytes;
  };
  // c * 257 has c in both its bytes, 128 giving 0x8080, so these strings hold on hosts of either
  // byte order.
  const Case cases[] = {
      {255, 255, 255, std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6)},
      {1, 0, 128, std::string("\x01\x01\x00\x00\x80\x80", 6)},
      {0, 0, 0, std::string(6, '\0')},
      {2, 254, 16, std::string("\x02\x02\xFE\xFE\x10\x10", 6)},
  };
  for (const Case& c : cases) {
    unsigned char out[kColourValueSize];
    encode_intensities(c.r, c.g, c.b, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), c.bytes) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(ColourRecord, RescaleIsExactlyTimes257AndDecodesBack) {
  for (int c = 0; c <= 255; ++c) {
    ASSERT_EQ(rescale_intensity(c), c * 257);
    ASSERT_EQ(intensity_of_field(rescale_intensity(c)), c);
    // Three different functions of c, so swapped fields show up.
    const ColourValue v{rescale_intensity(c), rescale_intensity(255 - c), rescale_intensity(c / 2)};
    unsigned char out[kColourValueSize];
    encode_colour_value(v, out);
    ColourValue back{};
    ASSERT_TRUE(decode_colour_value(out, sizeof out, &back));
    EXPECT_EQ(back.red, v.red);
    EXPECT_EQ(back.green, v.green);
    EXPECT_EQ(back.blue, v.blue);
  }
  // Neither 1 nor 65534 is a multiple of 257, so no intensity matches.
  EXPECT_EQ(intensity_of_field(1), -1);
  EXPECT_EQ(intensity_of_field(65534), -1);
}

TEST(ColourRecord, DecodeRefusesOtherSizes) {
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ColourValue v{9, 9, 9};
  EXPECT_FALSE(decode_colour_value(bytes, 5, &v));
  EXPECT_FALSE(decode_colour_value(bytes, 7, &v));
  EXPECT_FALSE(decode_colour_value(bytes, 0, &v));
  // A refused size leaves the output untouched.
  EXPECT_EQ(v.red, 9);
}

}  // namespace
}  // namespace tintab
