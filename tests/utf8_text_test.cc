// utf8_text_test.cc - UTF-8 validity, repair and message escapes, from a
// table of byte strings: whole sequences, cut ones, overlong forms,
// surrogates and control bytes.
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tintab {
namespace {

TEST(Utf8Text, ValidityRepairAndEscapes) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
    std::string escaped;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {"", true, "", ""},
      {"plain", true, "plain", "plain"},
      {"fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf", true, "fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf",
       "fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf"},
      {"caf\xe9", false, "caf" + fffd, "caf\\xe9"},
      {"\xc3", false, fffd, "\\xc3"},                          // cut at the end
      {"\xe2\x80", false, fffd + fffd, "\\xe2\\x80"},          // cut, two bytes
      {"\xc0\xaf", false, fffd + fffd, "\\xc0\\xaf"},          // overlong '/'
      {"\xed\xa0\x80", false, fffd + fffd + fffd, "\\xed\\xa0\\x80"},  // a surrogate
      {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd, "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"a\rb\tc\n\x01\x7f", true, "a\rb\tc\n\x01\x7f", "a\\rb\\tc\\n\\x01\\x7f"},
      {"say \"hi\" \\", true, "say \"hi\" \\", "say \\\"hi\\\" \\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(repaired_utf8(c.bytes), c.repaired);
    EXPECT_TRUE(is_valid_utf8(repaired_utf8(c.bytes)));
    EXPECT_EQ(escape_for_message(c.bytes), c.escaped);
  }
}

}  // namespace
}  // namespace tintab
