// utf8_text_test.cc - UTF-8 validity, repair, message and terminal escapes,
// from a table of byte strings: whole sequences, cut ones, overlong forms,
// surrogates, control bytes, C1 and bidi controls.
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tintab {
namespace {

TEST(Utf8Text, ValidityRepairAndEscapes) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
    std::string escaped;
    std::string on_terminal;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {"", true, "", "", ""},
      {"plain", true, "plain", "plain", "plain"},
      {"fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf", true, "fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf",
       "fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf", "fr\xc3\xad" "a \xe2\x80\x94 \xf0\x9f\x8c\xbf"},
      {"caf\xe9", false, "caf" + fffd, "caf\\xe9", "caf\xe9"},
      {"\xc3", false, fffd, "\\xc3", "\xc3"},                          // cut at the end
      {"\xe2\x80", false, fffd + fffd, "\\xe2\\x80", "\xe2\\x80"},      // cut, two bytes
      {"\xc0\xaf", false, fffd + fffd, "\\xc0\\xaf", "\xc0\xaf"},       // overlong '/'
      {"\xed\xa0\x80", false, fffd + fffd + fffd, "\\xed\\xa0\\x80", "\xed\xa0\\x80"},  // a surrogate
      {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd, "\\xf4\\x90\\x80\\x80", "\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"a\rb\tc\n\x01\x7f", true, "a\rb\tc\n\x01\x7f", "a\\rb\\tc\\n\\x01\\x7f", "a\\rb\tc\\n\\x01\\x7f"},
      {"say \"hi\" \\", true, "say \"hi\" \\", "say \\\"hi\\\" \\\\", "say \"hi\" \\\\"},
      // What a terminal acts on: an OSC title, BEL, BS, the C1 CSI raw and
      // as UTF-8, and the bidi override and isolate.
      {"title\x1b]0;pwned\x07x", true, "title\x1b]0;pwned\x07x", "title\\x1b]0;pwned\\x07x",
       "title\\x1b]0;pwned\\x07x"},
      {"a\bb", true, "a\bb", "a\\x08b", "a\\x08b"},
      {"\x9b" "31m", false, fffd + "31m", "\\x9b31m", "\\x9b31m"},
      {"\xc2\x9b" "31m \xc2\x80\xc2\x9f\xc2\xa0", true, "\xc2\x9b" "31m \xc2\x80\xc2\x9f\xc2\xa0",
       "\\u009b31m \\u0080\\u009f\xc2\xa0", "\\u009b31m \\u0080\\u009f\xc2\xa0"},
      {"abc\xe2\x80\xae" "fed \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xa9\xe2\x80\xaa\xe2\x81\xaa", true,
       "abc\xe2\x80\xae" "fed \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xa9\xe2\x80\xaa\xe2\x81\xaa",
       "abc\\u202efed \\u2066x\\u2069 \xe2\x80\xa9\\u202a\xe2\x81\xaa",
       "abc\\u202efed \\u2066x\\u2069 \xe2\x80\xa9\\u202a\xe2\x81\xaa"},
      // A byte kept as it is never joins another into a control: the
      // continuation bytes of every control are escaped.
      {"\xc2\\x9b", false, fffd + "\\x9b", "\\xc2\\\\x9b", "\xc2\\\\x9b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(repaired_utf8(c.bytes), c.repaired);
    EXPECT_TRUE(is_valid_utf8(repaired_utf8(c.bytes)));
    EXPECT_EQ(escape_for_message(c.bytes), c.escaped);
    EXPECT_EQ(escape_for_terminal(c.bytes), c.on_terminal);
    EXPECT_EQ(text_for_stream(c.bytes, true), c.on_terminal);
    EXPECT_EQ(text_for_stream(c.bytes, false), c.bytes);
  }
}

TEST(Utf8Text, C1AndBidiControls) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> controls;
  };
  const Case cases[] = {
      {"plain \xc2\xa0 \xe2\x80\x94", {}},
      {"\x9b raw, \x1b and \x7f are other findings", {}},
      {"\xc2\x9b" "a\xe2\x80\xae" "b\xc2\x9b\xe2\x81\xa9", {0x9b, 0x202e, 0x2069}},
      {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae\xe2\x80\xaf",
       {0x202a, 0x202b, 0x202c, 0x202d, 0x202e}},
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xe2\x81\xaa", {0x2066, 0x2067, 0x2068, 0x2069}},
      {"\xc2\x7f\xc2\x80\xc2\x9f", {0x80, 0x9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escape_for_message(c.bytes));
    EXPECT_EQ(c1_and_bidi_controls(c.bytes), c.controls);
  }
}

}  // namespace
}  // namespace tintab
