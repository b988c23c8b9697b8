// css_name_test.cc - the names the web style sheets give keys: the slug
// of hostile, accented and empty keys, and the suffixes that keep every
// name in a sheet different.
#include "css_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tintab {
namespace {

TEST(CssName, SlugsHoldOnlyLettersDigitsAndSingleDashes) {
  struct Case {
    std::string key, slug;
  };
  const Case cases[] = {
      {"kiln ember", "kiln-ember"},
      {"  kiln--ember  ", "kiln-ember"},
      {"kiln_ember!", "kiln-ember"},
      {"Kiln Ember", "kiln-ember"},
      {"crème brûlée", "creme-brulee"},
      {"straße", "strasse"},
      {"ﬁr ｍｏｓｓ", "fir-moss"},           // compatibility forms
      {"smørbrød", "smrbrd"},               // a letter with no ASCII form is dropped
      {"東京 dusk", "dusk"},
      {"2 tone", "colour-2-tone"},          // no name starts with a digit
      {"007", "colour-007"},
      {"東京", "colour"},                    // nothing left
      {"", "colour"},
      {"!!!", "colour"},
      {"a\r", "a"},
      {"tab\there\nline", "tab-here-line"},
      {std::string("nul\0byte", 8), "nul-byte"},
      {"\xff\xfe bad utf8", "bad-utf8"},
      {"x;} body{background:red} /*", "x-body-background-red"},
      {"a */ } </style><script>alert(1)</script>", "a-style-script-alert-1-script"},
      {"--custom", "custom"},
      {"$dollar @at \"quote\" 'apos' \\back", "dollar-at-quote-apos-back"},
      {"e\xcc\x81t\xc3\xa9", "ete"},         // a combining accent, and a composed one
  };
  for (const Case& c : cases) EXPECT_EQ(css_slug(c.key), c.slug) << c.key;
}

TEST(CssName, CollidingSlugsGetSuffixesInKeyOrderThatNoSlugHolds) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> names;  // each key's, in the order of `keys`
  };
  const Case cases[] = {
      {{"kiln ember"}, {"kiln-ember"}},
      // Key byte order: "kiln ember" < "kiln-ember" < "kiln_ember".
      {{"kiln_ember", "kiln-ember", "kiln ember"}, {"kiln-ember-3", "kiln-ember-2", "kiln-ember"}},
      // A real slug keeps its name; the suffix skips it.
      {{"kiln ember", "kiln-ember", "kiln ember 2"}, {"kiln-ember", "kiln-ember-3", "kiln-ember-2"}},
      {{"kiln ember 2", "kiln ember-2", "kiln ember", "kiln-ember"},
       {"kiln-ember-2", "kiln-ember-2-2", "kiln-ember", "kiln-ember-3"}},
      // Empty slugs and digits share "colour".
      {{"東京", "", "!", "colour", "1", "colour 1"}, {"colour-4", "colour", "colour-2", "colour-3", "colour-1", "colour-1-2"}},
  };
  for (const Case& c : cases) {
    const auto names = css_names(c.keys);
    ASSERT_EQ(names.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(names.at(c.keys[i]), c.names[i]) << c.keys[i];
  }
}

// Many keys that fold alike, with numbered ones among them: every name differs.
TEST(CssName, NoTwoNamesAreEqual) {
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) {
    keys.push_back("moss " + std::to_string(i));
    keys.push_back("moss" + std::string(static_cast<std::size_t>(i % 5 + 1), '-') + std::to_string(i % 7));
    keys.push_back(std::string(static_cast<std::size_t>(i + 1), ' ') + "moss");
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const auto names = css_names(keys);
  std::set<std::string> distinct;
  for (const auto& [key, name] : names) {
    EXPECT_TRUE(distinct.insert(name).second) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
  }
  EXPECT_EQ(distinct.size(), keys.size());
}

}  // namespace
}  // namespace tintab
