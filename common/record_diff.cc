// record_diff.cc - the comparison of two record sets by their keys; see record_diff.h.
#include "record_diff.h"

#include <algorithm>
#include <cstdint>

#include "colour_difference.h"

namespace tintab {
namespace {

// Looks each new record up in the old set by key, flags the old records it meets, then walks the
// old set for those left unflagged. Removed and added keys that share a colour are then joined
// into renames, and the list is sorted by key. The counts come last, from the finished list,
// because joining turns two differences into one; only the unchanged count is kept along the way,
// since an unchanged record leaves no difference behind.
Difference difference_of(DifferenceKind kind, const DiffRecord& r) {
  Difference d;
  d.kind = kind;
  d.key = r.key;
  d.colour = r.colour;
  return d;
}

double colour_difference(const ColourValue& x, const ColourValue& y) {
  return ciede2000(srgb8_to_lab(x.red, x.green, x.blue), srgb8_to_lab(y.red, y.green, y.blue));
}

// Equal colours give equal numbers, so one integer comparison groups them: red 1, green 2, blue 3
// becomes 65536 + 512 + 3 = 66051.
std::uint32_t packed(const ColourValue& c) {
  return (static_cast<std::uint32_t>(c.red) << 16) | (static_cast<std::uint32_t>(c.green) << 8) | c.blue;
}

// Makes one renamed difference of each colour that exactly one removed and
// one added key have, at the added key's place.
void pair_renames(std::vector<Difference>* out) {
  struct Side {
    std::uint32_t colour;
    bool removed;
    std::size_t index;
  };
  std::vector<Side> sides;
  for (std::size_t k = 0; k < out->size(); ++k) {
    const Difference& d = (*out)[k];
    if (d.kind == DifferenceKind::removed || d.kind == DifferenceKind::added)
      sides.push_back({packed(d.colour), d.kind == DifferenceKind::removed, k});
  }
  // Brings equal colours together with the removed sides first, so a pair to rename always reads
  // removed, then added.
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    return x.colour != y.colour ? x.colour < y.colour : x.removed > y.removed;
  });
  std::vector<bool> drop(out->size(), false);
  for (std::size_t at = 0; at < sides.size();) {
    std::size_t end = at;
    while (end < sides.size() && sides[end].colour == sides[at].colour) ++end;
    // A run of one has no partner; a longer run, or two of the same kind, does not tell which key
    // became which, so its differences stay as they are.
    if (end - at == 2 && sides[at].removed && !sides[at + 1].removed) {
      Difference& renamed = (*out)[sides[at + 1].index];
      renamed.kind = DifferenceKind::renamed;
      renamed.old_key = (*out)[sides[at].index].key;
      // Only marked here: erasing the entry now would shift the places that later sides refer to.
      drop[sides[at].index] = true;
    }
    at = end;
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out->size(); ++k) {
    if (drop[k]) continue;
    if (kept != k) (*out)[kept] = (*out)[k];
    ++kept;
  }
  out->resize(kept);
}

}  // namespace

DiffResult diff_records(const RecordSet& old_records, const RecordSet& new_records, DiffMode mode) {
  DiffResult result;
  std::vector<Difference>& out = result.differences;
  // One flag for each old record, by its place; a flag still false after the first loop means that
  // no new record has that key.
  std::vector<bool> matched(old_records.size(), false);
  const std::vector<DiffRecord>& news = new_records.records();
  // Looked up some keys ahead of the one compared, so that the index's
  // slots are in the cache when they are needed.
  constexpr std::size_t kAhead = 16;
  for (std::size_t j = 0; j < news.size(); ++j) {
    if (j + kAhead < news.size()) old_records.prefetch(new_records.hash_of(j + kAhead));
    const DiffRecord& n = news[j];
    const DiffRecord* o = old_records.find(n.key, new_records.hash_of(j));
    if (o == nullptr) {
      out.push_back(difference_of(DifferenceKind::added, n));
      continue;
    }
    matched[old_records.index_of(o)] = true;
    if (!same_intensities(o->colour, n.colour)) {
      Difference d = difference_of(DifferenceKind::recoloured, n);
      d.old_colour = o->colour;
      d.difference = colour_difference(o->colour, n.colour);
      out.push_back(d);
    } else if (mode.spellings && !mode.update && o->spelling != n.spelling) {
      Difference d = difference_of(DifferenceKind::respelled, n);
      d.spelling = n.spelling;
      d.old_spelling = o->spelling;
      out.push_back(d);
    } else {
      ++result.counts.unchanged;
    }
  }
  const std::vector<DiffRecord>& olds = old_records.records();
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (matched[i]) continue;
    if (mode.update) {
      ++result.counts.unchanged;
    } else {
      out.push_back(difference_of(DifferenceKind::removed, olds[i]));
    }
  }

  // An update makes no removed differences, so there would be nothing to pair.
  if (!mode.update) pair_renames(&out);
  // A key is in at most one difference: the order of keys is the whole order.
  std::sort(out.begin(), out.end(), [](const Difference& x, const Difference& y) { return x.key < y.key; });

  for (const Difference& d : out) {
    switch (d.kind) {
      case DifferenceKind::added: ++result.counts.added; break;
      case DifferenceKind::removed: ++result.counts.removed; break;
      case DifferenceKind::renamed: ++result.counts.renamed; break;
      case DifferenceKind::recoloured: ++result.counts.recoloured; break;
      case DifferenceKind::respelled: ++result.counts.respelled; break;
    }
  }
  return result;
}

}  // namespace tintab
