// list_lint.h - what tintab-lint finds in a colour list: the lines tintab
// reports, names that share a key, names that will not read back as they
// look, lines tintab cuts, names that read as one another, one colour under
// two names, and near-duplicate colours. Pure: it takes the pieces that the
// builder's reader gives and scans them with the builder's scanner and
// folding, so that each finding is what tintab will do; the findings go to
// a callback as they are found, so that memory is bounded by the list, not
// by the findings.
#ifndef TINTAB_LIST_LINT_H
#define TINTAB_LIST_LINT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"

namespace tintab {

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
inline constexpr std::size_t kFindingKinds = 17;

// The words for `count` findings of a kind in the summary, e.g. "2 syntax errors".
std::string finding_count_text(FindingKind kind, std::size_t count);

struct Finding {
  std::int64_t line;  // the line it is reported at, from 1
  FindingKind kind;
  std::string message;  // what follows "FILE:LINE: "
};

inline constexpr double kDefaultNearDistance = 1.0;

// What an earlier list (or database) already held, for --baseline: its
// stored records by key, and the findings of its lines. Built by
// ListLinter::take_baseline() or from a database's records.
class LintBaseline {
 public:
  // A stored record of the earlier list or database.
  void add_record(std::string_view key, const ColourValue& intensities);
  // A finding of one of its lines, by its identity (Finding's below).
  void add_line_finding(std::uint64_t identity) { line_findings_.push_back(identity); }
  // Readies it for the questions below.
  void seal();

  // The colour of `key` there, or false.
  bool colour_of(std::string_view key, ColourValue* intensities) const;
  bool has_line_finding(std::uint64_t identity) const;
  std::size_t records() const { return colours_.size(); }

 private:
  std::string keys_;  // every key, back to back
  std::vector<std::uint64_t> key_at_;  // offset << 16 | size, into keys_
  std::vector<ColourValue> colours_;
  std::vector<std::uint32_t> slots_;  // open addressing over key_at_, 0 for empty, else index + 1
  std::vector<std::uint64_t> line_findings_;
};

// Pairs of names accepted as they are, for --allow: keys as tintab folds
// them, in either order. allows() may be called from several threads.
class AllowedPairs {
 public:
  void add(std::string_view name, std::string_view other);
  bool allows(std::string_view key, std::string_view other_key) const;
  bool empty() const { return pairs_.empty(); }

 private:
  std::vector<std::string> pairs_;  // "key\0key", the smaller first, in order
};

struct LintSettings {
  double distance = kDefaultNearDistance;  // near duplicates closer than it; 0 seeks none
  std::array<bool, kFindingKinds> off{};   // kinds not sought
  const LintBaseline* baseline = nullptr;  // findings it already has are not given
  const AllowedPairs* allowed = nullptr;   // findings between these names are not given
  unsigned threads = 0;                    // for the near-duplicate search of 2,048 records or more: at most 8; 0 for the machine's
};

class ListLinter {
 public:
  explicit ListLinter(LintSettings settings = {});

  // The next piece of the list, as ColourListReader::next() gives it. Only
  // gathers: the findings come from finish().
  void piece(std::string_view piece);

  // Gives every finding to `sink`, in line order (a line's own findings in
  // the order of the kinds above, then the findings that pair it with
  // earlier lines, each kind in the order of the earlier lines), and stops
  // early when `sink` returns false. Findings that pair two names are
  // reported at the later line of the pair, between the names tintab would
  // store (the last line of each key); with `whole` false (the read
  // failed), none of them are sought, since the records are not all there.
  // Returns false when `sink` stopped it.
  bool finish(bool whole, const std::function<bool(const Finding&)>& sink);

  // The list as a baseline for another: its stored records and the
  // identities of its own lines' findings. Call instead of finish().
  LintBaseline take_baseline();

  std::int64_t lines() const { return line_; }

 private:
  // An entry line: its name is names_[name_at, name_at + name_size).
  struct Entry {
    std::int64_t line;
    std::uint64_t name_at;
    std::uint16_t name_size;
    ColourValue intensities;
    std::uint32_t replaced;  // the entry whose record this one replaces, or 0xFFFFFFFF
    bool stored;             // no later line has its key
  };
  // A finding of a line that is not an entry's own.
  struct Event {
    std::int64_t line;
    FindingKind kind;      // byte_order_mark, syntax_error, out_of_range or long_line
    std::uint64_t detail;  // the piece's hash, or for out_of_range where its name starts
    std::uint16_t name_size;
  };
  std::string_view name_of(const Entry& e) const;
  std::uint64_t identity(const Finding& f, std::string_view name, std::string_view other) const;
  bool walk_lines(bool whole, const std::function<bool(const Finding&, std::string_view, std::string_view)>& give);

  LintSettings settings_;
  std::int64_t line_ = 0;
  bool pending_long_ = false;  // the last piece was cut at the piece limit
  std::uint64_t long_hash_ = 0;  // and the hash of its bytes
  std::size_t cr_names_ = 0;
  std::string names_;  // every entry's and out-of-range line's name, back to back
  std::vector<Entry> entries_;
  std::vector<Event> events_;
  std::vector<std::uint32_t> key_slots_;  // open addressing by key: 0 empty, else entry index + 1
  std::size_t keys_ = 0;
};

// Lints the pieces of one list in one go, and gathers what it finds.
std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, const LintSettings& settings);
std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, double distance = kDefaultNearDistance);

// A CIEDE2000 difference below `limit` as lint prints it: two decimals, or
// as many more as it takes for the figure to be below the limit and, for
// a difference above 0, above 0 ("0.999" for a pair closer than 1).
std::string difference_below_text(double difference, double limit);

}  // namespace tintab

#endif  // TINTAB_LIST_LINT_H
