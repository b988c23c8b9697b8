// name_search.cc - the folded names, their suffix array, and a query; see name_search.h.
#include "name_search.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "name_fold.h"

namespace tintab {
namespace {

// The first 8 bytes at `p` (up to the zero byte that ends a name, zeros
// after it) as one number whose order is their byte order.
std::uint64_t leading_bytes(const char* p) {
  std::uint64_t key = 0;
  int i = 0;
  for (; i < 8 && p[i] != '\0'; ++i) key = key << 8 | static_cast<unsigned char>(p[i]);
  return key << (8 * (8 - i));
}

// <0, 0 or >0 as the name at `p` is before, starts with or is after `q`.
int compare_prefix(const char* p, std::string_view q) {
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(q[i]);
    if (a != b) return a < b ? -1 : 1;  // a zero byte ends the name before q does
  }
  return 0;
}

}  // namespace

std::string NameIndex::fold(std::string_view text) { return folded_text(text); }

NameIndex::NameIndex(const std::vector<std::string>& names) {
  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const std::string& n : names) folded.push_back(fold(n));
  ids_.resize(names.size());
  std::iota(ids_.begin(), ids_.end(), 0u);
  std::sort(ids_.begin(), ids_.end(), [&](std::uint32_t x, std::uint32_t y) {
    if (folded[x] != folded[y]) return folded[x] < folded[y];
    return names[x] < names[y];
  });
  std::size_t bytes = 0;
  for (const std::string& f : folded) bytes += f.size() + 1;
  text_.reserve(bytes);
  starts_.reserve(ids_.size());
  for (const std::uint32_t id : ids_) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += folded[id];
    text_ += '\0';
  }
  folded.clear();
  folded.shrink_to_fit();

  // Sorted on their first 8 bytes, then on the rest where those tie.
  struct Keyed {
    std::uint64_t key;
    Suffix suffix;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(text_.size() - ids_.size());
  for (std::uint32_t rank = 0; rank < starts_.size(); ++rank)
    for (std::uint32_t at = starts_[rank]; text_[at] != '\0'; ++at)
      keyed.push_back({leading_bytes(text_.data() + at), {at, rank}});
  const char* text = text_.data();
  std::sort(keyed.begin(), keyed.end(), [text](const Keyed& x, const Keyed& y) {
    if (x.key != y.key) return x.key < y.key;
    if ((x.key & 0xff) != 0) {
      const int c = std::strcmp(text + x.suffix.offset + 8, text + y.suffix.offset + 8);
      if (c != 0) return c < 0;
    }
    return x.suffix.rank < y.suffix.rank;
  });
  suffixes_.reserve(keyed.size());
  for (const Keyed& k : keyed) suffixes_.push_back(k.suffix);
}

std::vector<std::uint32_t> NameIndex::search(std::string_view folded, std::size_t limit) const {
  std::vector<std::uint32_t> found;
  if (folded.empty() || limit == 0) return found;
  const char* text = text_.data();
  // The names that start with it: a run of ranks, those equal to it first.
  const auto first = std::partition_point(starts_.begin(), starts_.end(),
                                          [&](std::uint32_t at) { return compare_prefix(text + at, folded) < 0; });
  const auto last = std::partition_point(first, starts_.end(),
                                         [&](std::uint32_t at) { return compare_prefix(text + at, folded) == 0; });
  const auto prefix_low = static_cast<std::uint32_t>(first - starts_.begin());
  const auto prefix_high = static_cast<std::uint32_t>(last - starts_.begin());
  for (std::uint32_t r = prefix_low; r < prefix_high && found.size() < limit; ++r) found.push_back(ids_[r]);
  if (found.size() == limit) return found;

  // The others that hold it: the run of suffixes that start with it.
  const auto low = std::partition_point(suffixes_.begin(), suffixes_.end(),
                                        [&](const Suffix& s) { return compare_prefix(text + s.offset, folded) < 0; });
  const auto high = std::partition_point(low, suffixes_.end(),
                                         [&](const Suffix& s) { return compare_prefix(text + s.offset, folded) == 0; });
  std::vector<std::uint32_t> ranks;
  ranks.reserve(static_cast<std::size_t>(high - low));
  for (auto it = low; it != high; ++it)
    if (it->rank < prefix_low || it->rank >= prefix_high) ranks.push_back(it->rank);
  // The fewest ranks that hold `need` different names: a name may hold
  // the query more than once.
  const std::size_t need = limit - found.size();
  std::size_t take = std::min(ranks.size(), need);
  while (true) {
    if (take < ranks.size()) std::nth_element(ranks.begin(), ranks.begin() + take, ranks.end());
    std::vector<std::uint32_t> least(ranks.begin(), ranks.begin() + take);
    std::sort(least.begin(), least.end());
    least.erase(std::unique(least.begin(), least.end()), least.end());
    if (least.size() >= need || take == ranks.size()) {
      for (std::size_t i = 0; i < least.size() && i < need; ++i) found.push_back(ids_[least[i]]);
      return found;
    }
    take = std::min(ranks.size(), take * 2);
  }
}

}  // namespace tintab
