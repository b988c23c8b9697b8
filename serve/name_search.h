// name_search.h - the name search of tintab-serve: every served name
// folded as tintab-lint folds names (name_fold.h: case, accents, spacing
// and punctuation set aside), sorted, with a suffix array over the folded
// names and a range-minimum index over the names' ranks in it, so that a
// query costs a few binary searches and a few steps for each name it
// gives, however many names hold it and however large the list. Pure: no I/O.
#ifndef TINTAB_NAME_SEARCH_H
#define TINTAB_NAME_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tintab {

class NameIndex {
 public:
  NameIndex() = default;
  // Indexes `names` (as they are served; index i stands for names[i]).
  explicit NameIndex(const std::vector<std::string>& names);

  // The folded form of a query or a name: folded_text() (name_fold.h),
  // its words joined by single spaces.
  static std::string fold(std::string_view text);

  // Up to `limit` names that match `folded` (a fold()ed query, not empty),
  // as indexes into the names given: the names whose folded form equals
  // it first, then those whose folded form starts with it, then those
  // whose folded form holds it elsewhere; within each, in the byte order
  // of the folded forms (and of the names, where those are equal).
  std::vector<std::uint32_t> search(std::string_view folded, std::size_t limit) const;

  std::size_t size() const { return ids_.size(); }

 private:
  // The folded names in order, each followed by a zero byte.
  std::string text_;
  std::vector<std::uint32_t> starts_;  // rank -> offset of its folded name in text_
  std::vector<std::uint32_t> ids_;     // rank -> index in the names given
  struct Suffix {
    std::uint32_t offset;  // in text_
    std::uint32_t rank;    // of the name it is in
  };
  std::vector<Suffix> suffixes_;  // every suffix of every folded name, in byte order
  // The least rank in suffixes_[l, r): each block of kBlock suffixes'
  // least, and a sparse table over the blocks (level k: runs of 2^k).
  static constexpr std::size_t kBlock = 32;
  std::vector<std::vector<std::uint32_t>> block_least_;  // where in suffixes_ each run's least rank is
  std::size_t least_in(std::size_t l, std::size_t r) const;  // where; l < r
};

}  // namespace tintab

#endif  // TINTAB_NAME_SEARCH_H
