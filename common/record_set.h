// record_set.h - the records of one tintab-diff operand, found by key: keys
// and spellings kept in large blocks of bytes and an open-addressing index,
// so that a million records cost a few dozen allocations, not millions.
// Pure: no I/O.
#ifndef TINTAB_RECORD_SET_H
#define TINTAB_RECORD_SET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "colour_record.h"

namespace tintab {

// One record: its key, 8-bit intensities and the name that gave it.
struct DiffRecord {
  std::string_view key;
  ColourValue colour{};
  std::string_view spelling;  // the name as a list line spells it; for a database, the key
};

// Owns copies of the bytes handed to it; a view it returns stays valid for
// the life of the owner, however many more it keeps.
class TextBlocks {
 public:
  TextBlocks() = default;
  // A move hands over every block; the one moved from starts afresh.
  TextBlocks(TextBlocks&& other) noexcept
      : blocks_(std::move(other.blocks_)), free_(std::exchange(other.free_, nullptr)), left_(std::exchange(other.left_, 0)) {}
  TextBlocks& operator=(TextBlocks&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    return *this;
  }

  std::string_view keep(std::string_view text);
  // A copy of `name` folded as tintab folds a name into a key.
  std::string_view keep_folded(std::string_view name);

 private:
  char* take(std::size_t size);

  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// The hash that the index uses.
std::uint32_t key_hash(std::string_view key);

class NameLoader;

// A set of records with no key twice, in the order their keys first came.
// Hot path of tintab-diff: benchmark any change (bench/diff_scale.sh).
class RecordSet {
 public:
  // Stores a record, keeping copies of `key` and `spelling` (an empty
  // spelling, or one equal to the key, is the key itself). A key that is
  // already there is replaced, as tintab replaces one: its colour and
  // spelling become these, and it keeps its place. The bytes of a replaced
  // record stay held until the set goes.
  void store(std::string_view key, const ColourValue& colour, std::string_view spelling = {});
  // Stores the record of a list line's name: the key is the name folded as
  // tintab folds it (fold_colour_name), the spelling the name itself.
  void store_name(std::string_view name, const ColourValue& colour);

  // The record with `key`, or nullptr; `hash` is key_hash(key).
  const DiffRecord* find(std::string_view key) const { return find(key, key_hash(key)); }
  const DiffRecord* find(std::string_view key, std::uint32_t hash) const;
  // Starts loading the index slot where a key of `hash` is found into the
  // cache, for a find() a little later: at a million keys nearly all of a
  // lookup's time is waiting for that slot.
  void prefetch(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // Makes room for `count` records, so that the index need not grow on the way.
  void reserve(std::size_t count);

  // key_hash() of the key of records()[index].
  std::uint32_t hash_of(std::size_t index) const { return hashes_[index]; }

  std::size_t size() const { return records_.size(); }
  const std::vector<DiffRecord>& records() const { return records_; }
  // The place of `record` in records(); it must be one of them.
  std::size_t index_of(const DiffRecord* record) const { return static_cast<std::size_t>(record - records_.data()); }

 private:
  // The index slot that holds `key`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view key, std::uint32_t hash) const;
  friend class NameLoader;
  // The key and spelling of a list line's name, kept in the set's bytes.
  void keep_name(std::string_view name, std::string_view* key, std::string_view* spelling);
  // Stores a record whose key and spelling the set keeps already.
  void store_kept(std::string_view key, const ColourValue& colour, std::string_view spelling, std::uint32_t hash);
  void grow(std::size_t slots);

  // A slot holds its record's hash beside its place, so that a probe reads
  // a record (a cache miss, at a million) only when the hashes agree.
  struct Slot {
    std::uint32_t hash;
    std::uint32_t record;  // the record's index + 1, or 0 for an empty slot
  };
  // Empty slots, in zeroed memory of their own that the kernel may back
  // with huge pages: at a million keys a lookup otherwise misses the TLB
  // as well as the cache.
  class Slots {
   public:
    Slots() = default;
    explicit Slots(std::size_t count);
    ~Slots();
    Slots(Slots&& other) noexcept : slot_(other.slot_), count_(other.count_) { other.slot_ = nullptr, other.count_ = 0; }
    Slots& operator=(Slots&& other) noexcept;
    Slot& operator[](std::size_t i) { return slot_[i]; }
    const Slot& operator[](std::size_t i) const { return slot_[i]; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

   private:
    Slot* slot_ = nullptr;
    std::size_t count_ = 0;
  };

  TextBlocks text_;
  std::vector<DiffRecord> records_;
  std::vector<std::uint32_t> hashes_;  // of each record's key
  Slots slots_;                        // a power of two of them
};

// Stores list lines' names into a set as store_name() does, a few at a
// time: the index slot of each name is fetched into the cache when the name
// comes and the name is stored some names later, in the order they came.
// The set is whole once flush() has run; the destructor runs it.
class NameLoader {
 public:
  explicit NameLoader(RecordSet* set) : set_(set) {}
  ~NameLoader() { flush(); }
  NameLoader(const NameLoader&) = delete;
  NameLoader& operator=(const NameLoader&) = delete;

  void add(std::string_view name, const ColourValue& colour);
  void flush();

 private:
  struct Pending {
    std::string_view key, spelling;
    ColourValue colour;
    std::uint32_t hash;
  };
  static constexpr std::size_t kAhead = 16;
  RecordSet* set_;
  Pending pending_[kAhead];
  std::size_t count_ = 0;
};

}  // namespace tintab

#endif  // TINTAB_RECORD_SET_H
