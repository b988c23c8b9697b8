// lint_sets.h - what tintab-lint sets aside: the records and line findings
// of an earlier list or database (--baseline), and the pairs of names
// accepted as they are (--allow). Pure: the run reads the files and hands
// their contents over.
#ifndef TINTAB_LINT_SETS_H
#define TINTAB_LINT_SETS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"
#include "key_index.h"

namespace tintab {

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
  std::string_view key_of(std::size_t i) const { return {keys_.data() + (key_at_[i] >> 16), key_at_[i] & 0xFFFF}; }
  KeyIndex index_;  // of key_at_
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

}  // namespace tintab

#endif  // TINTAB_LINT_SETS_H
