// list_lint.h - what tintab-lint finds in a colour list: the lines tintab
// reports, names that share a key, names that will not read back as they
// look, lines tintab cuts, names that read as one another, one colour under
// two names, and near-duplicate colours. Pure: it takes the pieces that the
// builder's reader gives and scans them with the builder's scanner and
// folding, so that each finding is what tintab will do; the findings go to
// a callback as they are found, with a fixed number of them held at once,
// so that memory is bounded by the list, not by the findings.
#ifndef TINTAB_LIST_LINT_H
#define TINTAB_LIST_LINT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "colour_record.h"
#include "finding_kinds.h"
#include "lint_sets.h"

namespace tintab {

struct Finding {
  std::int64_t line;  // the line it is reported at, from 1
  FindingKind kind;
  std::string message;  // what follows "FILE:LINE: "
  // What the machine-read formats give beside the message, valid while the
  // sink has the finding. `name` is the line's name (empty for the kinds
  // about a whole line or list); for a finding that pairs two names,
  // `other` is the earlier one, at `other_line`.
  std::string_view name{};
  std::string_view other{};
  std::int64_t other_line = 0;   // 0 when there is no other name
  int colours = 0;               // 1: `colour` is the line's; 2: and `other_colour` the other's
  ColourValue colour{}, other_colour{};
  double difference = -1;        // a near pair's CIEDE2000 difference; -1 for the other kinds
};

inline constexpr double kDefaultNearDistance = 1.0;

struct LintSettings {
  double distance = kDefaultNearDistance;  // near duplicates closer than it; 0 seeks none
  std::array<bool, kFindingKinds> off{};   // kinds not sought
  const LintBaseline* baseline = nullptr;  // findings it already has are not given
  const AllowedPairs* allowed = nullptr;   // findings between these names are not given
  unsigned threads = 0;                    // for the pair searches of 2,048 records or more: at most 8; 0 for the machine's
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
  // A finding with the two strings its identity is made of.
  using Give = std::function<bool(const Finding&, std::string_view, std::string_view)>;
  bool walk_lines(bool whole, const Give& give);
  struct Walk;  // the steps of walk_lines(), in list_lint.cc
  class NearDuplicates;

  LintSettings settings_;
  std::int64_t line_ = 0;
  bool pending_long_ = false;  // the last piece was cut at the piece limit
  std::uint64_t long_hash_ = 0;  // and the hash of its bytes
  std::size_t cr_names_ = 0;
  std::string names_;  // every entry's and out-of-range line's name, back to back
  std::vector<Entry> entries_;
  std::vector<Event> events_;
  KeyIndex keys_;  // of entries_, the last of each key
  // The entry not yet filed in keys_ (0xFFFFFFFF for none), with its key's hash.
  std::pair<std::uint32_t, std::uint64_t> pending_key_{0xFFFFFFFFu, 0};
  void file_pending_key();  // files it
};

// Lints the pieces of one list in one go, and gathers what it finds (with
// `name` and `other` left empty: they would outlive the list).
std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, const LintSettings& settings);
std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, double distance = kDefaultNearDistance);

// A CIEDE2000 difference below `limit` as lint prints it: two decimals, or
// as many more as it takes for the figure to be below the limit and, for
// a difference above 0, above 0 ("0.999" for a pair closer than 1).
std::string difference_below_text(double difference, double limit);

}  // namespace tintab

#endif  // TINTAB_LIST_LINT_H
