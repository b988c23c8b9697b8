// name_fold.h - the folding by which names that read as one are found:
// the words of a name with case, accents, spacing and punctuation set
// aside, and the keys of its near-duplicate name findings (tintab-lint, and
// tintab-serve's name search). Pure: no I/O.
//
// The folding, exactly (the colour chart's filter, formats/chart/name_filter.js,
// folds the same way but keeps spacing and punctuation: its fold of a name,
// cut into its runs of letters and numbers joined by single spaces, is
// folded_text() of it; tests/data/name_folding.tsv holds rows of names and
// their folded words that both test suites read):
//
//  1. The name is read as UTF-8 and mapped with utf8proc (Unicode 15):
//     compatibility decomposition (NFKD), full case folding (CaseFolding.txt
//     C and F: "ß" becomes "ss", "Σ" and "ς" become "σ"), every combining
//     mark (general categories Mn, Mc, Me) dropped, default-ignorable code
//     points dropped, then canonical composition (NFC) of what is left.
//  2. The words are the runs of letters and numbers (general categories L*
//     and N*) in the result; everything else (spaces, tabs, punctuation,
//     symbols, control characters) only separates words.
//     "Snow-Pink", "snow pink" and "SNOW PINK" all give the words "snow pink".
//  3. A name that is not valid UTF-8 skips step 1 and folds byte by byte:
//     A to Z become a to z, other ASCII bytes that are not letters or digits
//     separate words, and every byte from 0x80 up is kept as a letter.
//
// The keys built on the words:
//  - spelling key: the words joined with nothing ("snowpink"), so that
//    "Snow Pink", "Snow-Pink" and "Snowpink" share it;
//  - plural key: the same after the plural rule on the last word: a word
//    of four letters or more that ends in "s" but not in "ss" drops that
//    "s" ("Beach Sands" as "Beach Sand"; "Moss" and "Gas" stay);
//  - stopword key: the plural key of the words left when the stopwords
//    (kStopwords below) are dropped, unless that would leave none
//    ("Heart of Gold" as "Heart Gold");
//  - word-order key: for a name of exactly two different words, the two in
//    byte order with a space between ("Beach Sand" and "Sand Beach" give
//    "beach sand"); for any other name, empty.
#ifndef TINTAB_NAME_FOLD_H
#define TINTAB_NAME_FOLD_H

#include <string>
#include <string_view>
#include <vector>

namespace tintab {

// The stopwords: short English words that a name can hold or leave out
// without naming another colour.
inline constexpr std::string_view kStopwords[] = {"a",  "an", "and", "at", "by", "for", "from", "in",
                                                  "into", "of", "on", "or",  "the", "to", "with"};

// The folded words of a name, steps 1 to 3 above.
std::vector<std::string> folded_words(std::string_view name);

// The words joined by single spaces: the form the folding table shows.
std::string folded_text(std::string_view name);

enum class NameKey { spelling, plural, stopword, word_order };

// The key of `kind` for a name's folded words, as described above.
std::string name_key(const std::vector<std::string>& words, NameKey kind);

}  // namespace tintab

#endif  // TINTAB_NAME_FOLD_H
