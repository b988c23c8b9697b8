// lint_sets.cc - the baseline's records and findings, and the allowed pairs; see lint_sets.h.
#include "lint_sets.h"

#include <algorithm>
#include <utility>

namespace tintab {

void LintBaseline::add_record(std::string_view key, const ColourValue& intensities) {
  // Must come before the append, while keys_.size() is still the new key's offset. After "red",
  // "blue" is filed as 3 << 16 | 4. The size has to fit 16 bits, or it would spill into the
  // offset.
  key_at_.push_back(static_cast<std::uint64_t>(keys_.size()) << 16 | key.size());
  keys_.append(key);
  colours_.push_back(intensities);
}

void LintBaseline::seal() {
  const auto key_of = [this](std::size_t i) { return this->key_of(i); };
  // Makes room at once, so that the puts below need not grow the index.
  index_.reserve(key_at_.size(), key_of);
  // If a key was added twice, the later record takes the earlier one's place.
  for (std::size_t i = 0; i < key_at_.size(); ++i) index_.put(static_cast<std::uint32_t>(i), key_of(i), key_of);
  std::sort(line_findings_.begin(), line_findings_.end());
}

bool LintBaseline::colour_of(std::string_view key, ColourValue* intensities) const {
  const std::uint32_t i = index_.find(key, [this](std::size_t at) { return key_of(at); });
  // Finds nothing until seal() has filed the records.
  if (i == KeyIndex::kAbsent) return false;
  *intensities = colours_[i];
  return true;
}

bool LintBaseline::has_line_finding(std::uint64_t identity) const {
  return std::binary_search(line_findings_.begin(), line_findings_.end(), identity);
}

void AllowedPairs::add(std::string_view name, std::string_view other) {
  std::string a = colour_key(name), b = colour_key(other);
  // Ordering the two keys makes (x, y) and (y, x) one entry.
  if (b < a) std::swap(a, b);
  // The NUL keeps "ab" with "c" apart from "a" with "bc".
  std::string pair = a + '\0' + b;
  // Kept sorted as it grows, so that the search threads only read it.
  const auto at = std::lower_bound(pairs_.begin(), pairs_.end(), pair);
  if (at == pairs_.end() || *at != pair) pairs_.insert(at, std::move(pair));
}

// Expects keys already folded, unlike add(), which folds the names itself.
bool AllowedPairs::allows(std::string_view key, std::string_view other_key) const {
  if (pairs_.empty()) return false;
  std::string wanted;
  if (other_key < key) std::swap(key, other_key);
  wanted.append(key);
  wanted += '\0';
  wanted.append(other_key);
  return std::binary_search(pairs_.begin(), pairs_.end(), wanted);
}

}  // namespace tintab
