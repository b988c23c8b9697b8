// record_set.cc - an operand's records in blocks, with their index; see record_set.h.
#include "record_set.h"

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace tintab {

// Keeps records in the order their keys first came, with their text copied into blocks and a hash
// table whose slots refer to records by place. Storing copies the text, grows the table if needed,
// then probes for the key and either appends a record or overwrites the colour and spelling held.
// The loader splits that work: text and hash when a name is added, the probe at a later flush. A
// record and its hash must keep the same place in their two vectors, since growing rebuilds the
// slots from them.
char* TextBlocks::take(std::size_t size) {
  if (size > left_) {
    // A text longer than a quarter block gets a block of its own; the open
    // block stays open for the next ones.
    if (size > kBlockSize / 4) {
      blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
      return blocks_.back().get();
    }
    blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
    free_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  char* const taken = free_;
  free_ += size;
  left_ -= size;
  return taken;
}

std::string_view TextBlocks::keep(std::string_view text) {
  if (text.empty()) return {};
  char* const copy = take(text.size());
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

std::string_view TextBlocks::keep_folded(std::string_view name) {
  if (name.empty()) return {};
  char* const copy = take(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) copy[i] = fold_colour_byte(name[i]);
  return {copy, name.size()};
}

std::uint32_t key_hash(std::string_view key) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

// Probes one slot after another from the hash's low bits, wrapping at the end: with 1024 slots a
// hash of 1023 tries slot 1023, then 0. The mask needs a power of two, and an absent key ends the
// loop only at an empty slot, so the table must have at least one.
std::size_t RecordSet::slot_of(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.record == 0 || (slot.hash == hash && records_[slot.record - 1].key == key)) return s;
  }
}

RecordSet::Slots::Slots(std::size_t count) : count_(count) {
  const std::size_t bytes = count * sizeof(Slot);
  // Anonymous pages start as zeros, which reads as record 0, an empty slot, so no loop has to
  // clear them.
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  ::madvise(memory, bytes, MADV_HUGEPAGE);  // only advice: without it the table works as well
  slot_ = static_cast<Slot*>(memory);
}

RecordSet::Slots::~Slots() {
  if (slot_ != nullptr) ::munmap(slot_, count_ * sizeof(Slot));
}

// The old mapping passes to the other object, whose destructor unmaps it; in grow() that is the
// local table going out of scope.
RecordSet::Slots& RecordSet::Slots::operator=(Slots&& other) noexcept {
  std::swap(slot_, other.slot_);
  std::swap(count_, other.count_);
  return *this;
}

void RecordSet::reserve(std::size_t count) {
  records_.reserve(count);
  hashes_.reserve(count);
  // For 3000 records 1024 doubles to 8192, the first size that reaches 6000.
  std::size_t slots = slots_.empty() ? 1024 : slots_.size();
  while (slots < 2 * count) slots *= 2;
  if (slots > slots_.size()) grow(slots);
}

void RecordSet::grow(std::size_t slots) {
  Slots larger(slots);
  const std::size_t mask = larger.size() - 1;
  // The saved hashes are enough to place the records again: their keys are already distinct, so
  // none has to be compared.
  for (std::uint32_t i = 0; i < records_.size(); ++i) {
    std::size_t s = hashes_[i] & mask;
    while (larger[s].record != 0) s = (s + 1) & mask;
    larger[s] = {hashes_[i], i + 1};
  }
  slots_ = std::move(larger);
}

void RecordSet::store(std::string_view key, const ColourValue& colour, std::string_view spelling) {
  const std::string_view kept = text_.keep(key);
  store_kept(kept, colour, spelling.empty() || spelling == key ? kept : text_.keep(spelling), key_hash(kept));
}

void RecordSet::store_name(std::string_view name, const ColourValue& colour) {
  std::string_view key, spelling;
  keep_name(name, &key, &spelling);
  store_kept(key, colour, spelling, key_hash(key));
}

void RecordSet::keep_name(std::string_view name, std::string_view* key, std::string_view* spelling) {
  // A name with no capital is its own key: one copy for both.
  const char* upper = name.data();
  const char* const end = name.data() + name.size();
  while (upper != end && fold_colour_byte(*upper) == *upper) ++upper;
  if (upper == end) {
    *key = *spelling = text_.keep(name);
  } else {
    *key = text_.keep_folded(name);
    *spelling = text_.keep(name);
  }
}

void RecordSet::store_kept(std::string_view key, const ColourValue& colour, std::string_view spelling, std::uint32_t hash) {
  // At most half full, so that a probe ends soon.
  if (2 * (records_.size() + 1) > slots_.size()) grow(slots_.empty() ? 1024 : slots_.size() * 2);
  // Looked up only after any growth, which moves the slots.
  const std::size_t s = slot_of(key, hash);
  if (slots_[s].record == 0) {
    records_.push_back({key, colour, spelling});
    hashes_.push_back(hash);
    slots_[s] = {hash, static_cast<std::uint32_t>(records_.size())};
  } else {
    DiffRecord& held = records_[slots_[s].record - 1];
    held.colour = colour;
    held.spelling = spelling;
  }
}

void NameLoader::add(std::string_view name, const ColourValue& colour) {
  if (count_ == kAhead) flush();
  Pending& p = pending_[count_++];
  set_->keep_name(name, &p.key, &p.spelling);
  p.colour = colour;
  p.hash = key_hash(p.key);
  set_->prefetch(p.hash);
}

void NameLoader::flush() {
  // In the order of arrival, so that of two pending names with one key the later gives the colour
  // and spelling.
  for (std::size_t i = 0; i < count_; ++i)
    set_->store_kept(pending_[i].key, pending_[i].colour, pending_[i].spelling, pending_[i].hash);
  count_ = 0;
}

// The result points into the vector of records, so a later store that appends may invalidate it.
const DiffRecord* RecordSet::find(std::string_view key, std::uint32_t hash) const {
  // Without slots the mask in slot_of() would wrap round and the probe would read through a null
  // pointer.
  if (slots_.empty()) return nullptr;
  const std::uint32_t held = slots_[slot_of(key, hash)].record;
  return held == 0 ? nullptr : &records_[held - 1];
}

}  // namespace tintab
