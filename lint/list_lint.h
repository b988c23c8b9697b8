// list_lint.h - what tintab-lint finds in a colour list: the lines tintab
// reports, names that share a key, names that will not read back as they
// look, lines tintab cuts, and near-duplicate colours. Pure: it takes the
// pieces that the builder's reader gives and scans them with the builder's
// scanner and folding, so that each finding is what tintab will do.
#ifndef TINTAB_LIST_LINT_H
#define TINTAB_LIST_LINT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list_records.h"

namespace tintab {

enum class FindingKind {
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
  near_duplicate,   // two stored keys whose colours are closer than the distance
};
inline constexpr std::size_t kFindingKinds = 11;

// The words for `count` findings of a kind in the summary, e.g. "2 syntax errors".
std::string finding_count_text(FindingKind kind, std::size_t count);

struct Finding {
  std::int64_t line;  // the line it is reported at, from 1
  FindingKind kind;
  std::string message;  // what follows "FILE:LINE: "
};

inline constexpr double kDefaultNearDistance = 1.0;

class ListLinter {
 public:
  // `distance`: near duplicates are pairs closer than it (0: none sought).
  explicit ListLinter(double distance = kDefaultNearDistance);

  // The next piece of the list, as ColourListReader::next() gives it.
  void piece(std::string_view piece);

  // Every finding, in line order (a line's own findings in the order of the
  // kinds above; a near duplicate at the later line of its pair). With
  // `whole` false (the read failed), no near duplicates are sought, since
  // the records are not all there.
  std::vector<Finding> finish(bool whole = true);

 private:
  double distance_;
  std::int64_t line_ = 0;
  bool pending_long_ = false;  // the last piece was cut at the piece limit
  std::size_t cr_names_ = 0;
  std::size_t cr_finding_ = 0;  // index of the carriage-return finding
  std::vector<Finding> findings_;
  ListRecordSet records_;
};

// Lints the pieces of one list in one go.
std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, double distance = kDefaultNearDistance);

}  // namespace tintab

#endif  // TINTAB_LIST_LINT_H
