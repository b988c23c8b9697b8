// key_index.h - an index of items by colour key (the name with A to Z
// folded to a to z): open addressing over the items' numbers, for the
// list's own keys and for a baseline's. The items live with their owner;
// the index holds only their numbers, each with some bits of its key's hash.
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

// Each slot holds an item's number and the low 32 bits of its key's hash,
// so that a probe passes the items of other keys without reading their
// names, and growing refiles the items without hashing them again.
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
    std::vector<std::uint64_t> old(n, 0);
    old.swap(slots_);
    // The low bits give a held item's place while they cover the mask.
    const bool low_bits_place = slots_.size() - 1 <= 0xFFFFFFFFu;
    for (const std::uint64_t held : old)
      if (held != 0)
        *empty_slot(low_bits_place ? held >> 32 : folded_key_hash(name_of(item_of(held)))) = held;
  }

  // Readies the slot where a put() or find() of a name whose key hashes to
  // `hash` will look first.
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // The item whose name has the key of `name` (`name_of` as above), or kAbsent.
  template <typename NameOf>
  std::uint32_t find(std::string_view name, const NameOf& name_of) const {
    if (slots_.empty()) return kAbsent;
    const std::uint64_t hash = folded_key_hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask)
      if (low_bits(slots_[s]) == static_cast<std::uint32_t>(hash) && same_key(name_of(item_of(slots_[s])), name))
        return item_of(slots_[s]);
    return kAbsent;
  }

  // Files item `item` under the key of `name`: it takes the place of the
  // item that had that key, which is returned, or kAbsent when none had.
  // Grows as it fills. `hash` is folded_key_hash(name).
  template <typename NameOf>
  std::uint32_t put(std::uint32_t item, std::string_view name, std::uint64_t hash, const NameOf& name_of) {
    reserve(held_ + 1, name_of);
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t filed = slot_of(item, hash);
    std::size_t s = hash & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
      if (low_bits(slots_[s]) == static_cast<std::uint32_t>(hash) && same_key(name_of(item_of(slots_[s])), name))
        return item_of(std::exchange(slots_[s], filed));
    }
    slots_[s] = filed;
    ++held_;
    return kAbsent;
  }
  template <typename NameOf>
  std::uint32_t put(std::uint32_t item, std::string_view name, const NameOf& name_of) {
    return put(item, name, folded_key_hash(name), name_of);
  }

  // Gives the room back.
  void clear() {
    std::vector<std::uint64_t>().swap(slots_);
    held_ = 0;
  }

 private:
  static std::uint64_t slot_of(std::uint32_t item, std::uint64_t hash) {
    return hash << 32 | (static_cast<std::uint64_t>(item) + 1);
  }
  static std::uint32_t item_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
  static std::uint32_t low_bits(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

  std::uint64_t* empty_slot(std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    return &slots_[s];
  }

  std::vector<std::uint64_t> slots_;  // 0 for empty, else the key hash's low 32 bits << 32 | (the item's number + 1)
  std::size_t held_ = 0;
};

}  // namespace tintab

#endif  // TINTAB_KEY_INDEX_H
