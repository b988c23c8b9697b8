// finding_kinds.h - the kinds of finding tintab-lint reports, in one table:
// each kind's name (as the machine-read formats and --no-KIND spell it),
// the words of the summary, the words that end its pair message, and the
// help a code-scanning view shows for it.
#ifndef TINTAB_FINDING_KINDS_H
#define TINTAB_FINDING_KINDS_H

#include <cstddef>
#include <iterator>
#include <string>

namespace tintab {

// In the order a line's own findings are given.
enum class FindingKind {
  byte_order_mark,  // the list starts with a UTF-8 byte-order mark
  syntax_error,     // tintab reports "syntax error on line N"
  out_of_range,     // tintab reports "value for NAME out of range"
  replaced_key,     // a later name with the key of an earlier one and another colour
  repeat,           // a later name with the key of an earlier one and the same colour
  carriage_return,  // names ending in CR: once per list, with their count
  trailing_blank,   // a name ending in blanks or tabs
  control_byte,     // a name holding other control bytes
  not_utf8,         // a name holding bytes that are not UTF-8
  c1_or_bidi,       // a name holding C1 or bidi controls (is_c1_or_bidi_control())
  long_line,        // a line longer than one piece: its rest becomes a line
  look_alike,       // two stored names equal once case, accents, spacing and punctuation are folded
  plural,           // two stored names equal but for a plural "s"
  stopword,         // two stored names equal but for stopwords (and a plural "s")
  word_order,       // two stored two-word names with their words swapped
  same_colour,      // two stored names with the same R G B
  near_duplicate,   // two stored keys whose colours are closer than the distance
};

struct FindingKindInfo {
  FindingKind kind;
  const char* name;  // "near-duplicate": lower case, words joined by "-"
  const char* one;   // the summary's words for one finding, "near duplicate"
  const char* many;  // and for more, "near duplicates"
  const char* why;   // for the kinds that pair two names by their spelling: the words after the names; else ""
  const char* help;  // what it means and what to do, one paragraph
};

inline constexpr FindingKindInfo kFindingKindTable[] = {
    {FindingKind::byte_order_mark, "byte-order-mark", "list with a byte-order mark", "lists with a byte-order mark", "",
     "The list starts with a UTF-8 byte-order mark, which tintab reads as part of the first line. Remove it."},
    {FindingKind::syntax_error, "syntax-error", "syntax error", "syntax errors", "",
     "tintab reports a syntax error for this line and stores nothing from it: a line is three intensities from 0 to "
     "255 and a name, or a comment starting with \"!\"."},
    {FindingKind::out_of_range, "out-of-range", "value out of range", "values out of range", "",
     "An intensity of this line is outside 0 to 255: tintab reports it and stores nothing from the line."},
    {FindingKind::replaced_key, "replaced-key", "replaced key", "replaced keys", "",
     "This name has the key of an earlier line (keys are names with A to Z folded to a to z) and another colour: "
     "tintab stores this line's colour and the earlier one is lost."},
    {FindingKind::repeat, "repeat", "plain repeat", "plain repeats", "",
     "This name has the key of an earlier line and the same colour: the line adds nothing."},
    {FindingKind::carriage_return, "carriage-return", "list with carriage returns", "lists with carriage returns", "",
     "Names end in a carriage return (Windows line ends), which tintab keeps in the key. Reported once a list, at "
     "the first such line."},
    {FindingKind::trailing_blank, "trailing-blank", "name ending in blanks", "names ending in blanks", "",
     "The name ends in blanks or tabs, which tintab keeps in its key, so that a lookup without them misses it."},
    {FindingKind::control_byte, "control-byte", "name with control bytes", "names with control bytes", "",
     "The name holds control bytes, which tintab keeps in its key."},
    {FindingKind::not_utf8, "not-utf8", "name not in UTF-8", "names not in UTF-8", "",
     "The name holds bytes that are not UTF-8: it shows differently in every tool that reads it."},
    {FindingKind::c1_or_bidi, "c1-or-bidi", "name with C1 or bidi controls", "names with C1 or bidi controls", "",
     "The name holds C1 or bidirectional controls, which terminals and text views act on instead of showing, so "
     "that it can read as another name."},
    {FindingKind::long_line, "long-line", "long line", "long lines", "",
     "The line is longer than tintab reads at once: it is cut, and the rest becomes a line of its own."},
    {FindingKind::look_alike, "look-alike", "look-alike name", "look-alike names",
     " once case, accents, spacing and punctuation are set aside",
     "Two stored names are equal once case, accents, spacing and punctuation are set aside: a reader takes one for "
     "the other. Rename one, or accept the pair with --allow."},
    {FindingKind::plural, "plural", "name apart by a plural", "names apart by a plural", " but for a plural \"s\"",
     "Two stored names are equal but for a plural \"s\". Rename one, or accept the pair with --allow."},
    {FindingKind::stopword, "stopword", "name apart by stopwords", "names apart by stopwords", " but for stopwords",
     "Two stored names are equal but for stopwords such as \"of\" and \"the\". Rename one, or accept the pair with "
     "--allow."},
    {FindingKind::word_order, "word-order", "swapped name", "swapped names", " with its words swapped",
     "Two stored two-word names have their words swapped. Rename one, or accept the pair with --allow."},
    {FindingKind::same_colour, "same-colour", "shared colour", "shared colours", "",
     "Two stored names have the same colour. Keep one, or accept the pair with --allow."},
    {FindingKind::near_duplicate, "near-duplicate", "near duplicate", "near duplicates", "",
     "Two stored names have colours closer than the distance by CIEDE2000 (--distance, 1 by default): few eyes tell "
     "them apart. Keep one, or accept the pair with --allow."},
};
inline constexpr std::size_t kFindingKinds = std::size(kFindingKindTable);

// The table's rows are in the order of the kinds.
constexpr bool kinds_in_order() {
  for (std::size_t k = 0; k < kFindingKinds; ++k)
    if (static_cast<std::size_t>(kFindingKindTable[k].kind) != k) return false;
  return true;
}
static_assert(kinds_in_order() && kFindingKinds == static_cast<std::size_t>(FindingKind::near_duplicate) + 1);

constexpr const FindingKindInfo& kind_info(FindingKind kind) {
  return kFindingKindTable[static_cast<std::size_t>(kind)];
}

// The words for `count` findings of a kind in the summary, e.g. "2 syntax errors".
std::string finding_count_text(FindingKind kind, std::size_t count);

}  // namespace tintab

#endif  // TINTAB_FINDING_KINDS_H
