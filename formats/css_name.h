// css_name.h - the names that the css, scss and tailwind formats give
// records: a slug of each key that is a valid custom property and Sass
// variable name, with a suffix that keeps colliding slugs apart. Pure: no I/O.
//
// The slug of a key, exactly:
//  1. The key is cut into words as name_fold.h folds names: compatibility
//     decomposition, case folding and every combining mark dropped (so "é"
//     is "e", "ß" is "ss", "ﬁ" is "fi"), the words being the runs of
//     letters and numbers; everything else (blanks, punctuation, symbols,
//     control bytes) only separates words.
//  2. Each word keeps its ASCII letters and digits; any other letter or
//     number ("ø", "東") is dropped. Words left empty are dropped.
//  3. The words are joined by single "-": only a to z, 0 to 9 and "-", with
//     no "-" at either end and never two together. "Kiln  Émber!" gives
//     "kiln-ember".
//  4. A slug that is empty becomes "colour"; one that starts with a digit
//     gets "colour-" before it ("2 tone" gives "colour-2-tone"), since a
//     Sass variable cannot start with one.
//
// The names of a set of keys: each key's slug, but where several keys share
// a slug, the first of them in key byte order keeps it and the others, in
// key byte order, get "-2", "-3" and so on after it, skipping any number
// whose name is itself the slug of a key in the set ("kiln ember 2" keeps
// "kiln-ember-2", and the next "kiln-ember" twin is "kiln-ember-3"). A
// suffixed name ends in "-" and digits after the slug it extends, so it can
// meet no other slug's suffixed name: every name in the set is different.
#ifndef TINTAB_CSS_NAME_H
#define TINTAB_CSS_NAME_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tintab {

// Steps 1 to 4 above.
std::string css_slug(std::string_view key);

// Every key's name in the set of `keys` (distinct keys, in any order).
std::unordered_map<std::string, std::string> css_names(const std::vector<std::string>& keys);

}  // namespace tintab

#endif  // TINTAB_CSS_NAME_H
