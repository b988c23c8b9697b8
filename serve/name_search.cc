// name_search.cc - the folded names, their suffix array, and a query; see name_search.h.
#include "name_search.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <thread>

#include "name_fold.h"

namespace tintab {
namespace {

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

  // Every suffix, sorted in pieces on as many threads as there are cores
  // (8 at most), then merged: a list of a million names has some 15
  // million suffixes.
  suffixes_.reserve(text_.size() - ids_.size());
  for (std::uint32_t rank = 0; rank < starts_.size(); ++rank)
    for (std::uint32_t at = starts_[rank]; text_[at] != '\0'; ++at) suffixes_.push_back({at, rank});
  const char* text = text_.data();
  const auto before = [text](const Suffix& x, const Suffix& y) {
    const int c = std::strcmp(text + x.offset, text + y.offset);
    return c != 0 ? c < 0 : x.rank < y.rank;
  };
  const std::size_t pieces =
      suffixes_.size() < 100000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i <= pieces; ++i) bounds.push_back(suffixes_.size() * i / pieces);
  {
    std::vector<std::thread> sorters;
    for (std::size_t i = 0; i < pieces; ++i)
      sorters.emplace_back(
          [&, i] { std::sort(suffixes_.begin() + bounds[i], suffixes_.begin() + bounds[i + 1], before); });
    for (std::thread& t : sorters) t.join();
  }
  for (std::size_t width = 1; width < pieces; width *= 2) {
    std::vector<std::thread> mergers;
    for (std::size_t i = 0; i + width < pieces; i += 2 * width) {
      const std::size_t a = bounds[i], m = bounds[i + width], b = bounds[std::min(i + 2 * width, pieces)];
      mergers.emplace_back([&, a, m, b] {
        std::inplace_merge(suffixes_.begin() + a, suffixes_.begin() + m, suffixes_.begin() + b, before);
      });
    }
    for (std::thread& t : mergers) t.join();
  }

  const std::size_t blocks = (suffixes_.size() + kBlock - 1) / kBlock;
  std::vector<std::uint32_t> level(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t best = b * kBlock;
    for (std::size_t i = best + 1; i < std::min(suffixes_.size(), (b + 1) * kBlock); ++i)
      if (suffixes_[i].rank < suffixes_[best].rank) best = i;
    level[b] = static_cast<std::uint32_t>(best);
  }
  block_least_.push_back(std::move(level));
  for (std::size_t width = 1; 2 * width <= blocks; width *= 2) {
    const std::vector<std::uint32_t>& below = block_least_.back();
    std::vector<std::uint32_t> next(blocks - 2 * width + 1);
    for (std::size_t b = 0; b < next.size(); ++b) {
      const std::uint32_t x = below[b], y = below[b + width];
      next[b] = suffixes_[y].rank < suffixes_[x].rank ? y : x;
    }
    block_least_.push_back(std::move(next));
  }
}

std::size_t NameIndex::least_in(std::size_t l, std::size_t r) const {
  const auto better = [&](std::size_t x, std::size_t y) { return suffixes_[y].rank < suffixes_[x].rank ? y : x; };
  const std::size_t first_block = (l + kBlock - 1) / kBlock, end_block = r / kBlock;
  if (first_block >= end_block) {
    std::size_t best = l;
    for (std::size_t i = l + 1; i < r; ++i) best = better(best, i);
    return best;
  }
  std::size_t best = block_least_[0][first_block];
  for (std::size_t i = l; i < first_block * kBlock; ++i) best = better(best, i);
  for (std::size_t i = end_block * kBlock; i < r; ++i) best = better(best, i);
  const std::size_t count = end_block - first_block;
  std::size_t k = 0;
  while ((std::size_t{2} << k) <= count) ++k;
  best = better(best, block_least_[k][first_block]);
  best = better(best, block_least_[k][end_block - (std::size_t{1} << k)]);
  return best;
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
  // Their names in rank order, least first: each step takes the least
  // rank of a run of suffixes, and splits the run around it.
  struct Run {
    std::uint32_t rank;
    std::size_t at, l, r;
    bool operator<(const Run& o) const { return rank > o.rank; }  // a min-heap
  };
  std::priority_queue<Run> runs;
  const auto push = [&](std::size_t l, std::size_t r) {
    if (l >= r) return;
    const std::size_t at = least_in(l, r);
    runs.push({suffixes_[at].rank, at, l, r});
  };
  push(static_cast<std::size_t>(low - suffixes_.begin()), static_cast<std::size_t>(high - suffixes_.begin()));
  std::uint32_t previous = 0;
  bool any = false;
  while (!runs.empty() && found.size() < limit) {
    const Run run = runs.top();
    runs.pop();
    // A name that holds the query twice comes out twice, one after the
    // other; one that starts with it was given already.
    if (!(any && run.rank == previous) && (run.rank < prefix_low || run.rank >= prefix_high)) found.push_back(ids_[run.rank]);
    previous = run.rank;
    any = true;
    push(run.l, run.at);
    push(run.at + 1, run.r);
  }
  return found;
}

}  // namespace tintab
