// key_index.h - an index of items by colour key (the name with A to Z
// folded to a to z): open addressing over the items' numbers, for the
// list's own keys and for a baseline's. The items live with their owner;
// the index holds only their numbers.
#ifndef TINTAB_KEY_INDEX_H
#define TINTAB_KEY_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "colour_record.h"

namespace tintab {

// FNV-1a, 64 bits, over a name as tintab folds it into its key, so that a
// name and its key hash alike.
inline std::uint64_t folded_key_hash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(fold_colour_byte(c));
    h *= 1099511628211ull;
  }
  return h;
}

// Whether two names have one key.
inline bool same_key(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (fold_colour_byte(x[i]) != fold_colour_byte(y[i])) return false;
  return true;
}

class KeyIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // Room for `items` items without growing; `name_of(i)` gives the name of
  // item i, for refiling those held.
  template <typename NameOf>
  void reserve(std::size_t items, const NameOf& name_of) {
    std::size_t n = slots_.empty() ? 16 : slots_.size();
    while (n < items * 2) n *= 2;
    if (n == slots_.size()) return;
    std::vector<std::uint32_t> old(n, 0);
    old.swap(slots_);
    for (const std::uint32_t held : old)
      if (held != 0) *empty_slot(folded_key_hash(name_of(held - 1))) = held;
  }

  // The item whose name has the key of `name` (`name_of` as above), or kAbsent.
  template <typename NameOf>
  std::uint32_t find(std::string_view name, const NameOf& name_of) const {
    if (slots_.empty()) return kAbsent;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = folded_key_hash(name) & mask; slots_[s] != 0; s = (s + 1) & mask)
      if (same_key(name_of(slots_[s] - 1), name)) return slots_[s] - 1;
    return kAbsent;
  }

  // Files item `item` under the key of `name`: it takes the place of the
  // item that had that key, which is returned, or kAbsent when none had.
  // Grows as it fills.
  template <typename NameOf>
  std::uint32_t put(std::uint32_t item, std::string_view name, const NameOf& name_of) {
    reserve(held_ + 1, name_of);
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = folded_key_hash(name) & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
      if (same_key(name_of(slots_[s] - 1), name)) return std::exchange(slots_[s], item + 1) - 1;
    }
    slots_[s] = item + 1;
    ++held_;
    return kAbsent;
  }

  // Gives the room back.
  void clear() {
    std::vector<std::uint32_t>().swap(slots_);
    held_ = 0;
  }

 private:
  std::uint32_t* empty_slot(std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    return &slots_[s];
  }

  std::vector<std::uint32_t> slots_;  // 0 for empty, else the item's number + 1
  std::size_t held_ = 0;
};

}  // namespace tintab

#endif  // TINTAB_KEY_INDEX_H
