// record_diff.cc - the merge of two sorted record sets; see record_diff.h.
#include "record_diff.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "colour_difference.h"

namespace tintab {
namespace {

using ColourKey = std::tuple<int, int, int>;
ColourKey colour_key_of(const ColourValue& c) { return {c.red, c.green, c.blue}; }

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

}  // namespace

DiffResult diff_records(const std::vector<DiffRecord>& old_records, const std::vector<DiffRecord>& new_records,
                        bool update) {
  DiffResult result;
  std::vector<Difference>& out = result.differences;
  std::size_t i = 0, j = 0;
  while (i < old_records.size() || j < new_records.size()) {
    if (j == new_records.size() || (i < old_records.size() && old_records[i].key < new_records[j].key)) {
      const DiffRecord& r = old_records[i++];
      if (update) {
        ++result.counts.unchanged;
      } else {
        out.push_back(difference_of(DifferenceKind::removed, r));
      }
    } else if (i == old_records.size() || new_records[j].key < old_records[i].key) {
      const DiffRecord& r = new_records[j++];
      out.push_back(difference_of(DifferenceKind::added, r));
    } else {
      const DiffRecord& o = old_records[i++];
      const DiffRecord& n = new_records[j++];
      if (same_intensities(o.colour, n.colour)) {
        ++result.counts.unchanged;
      } else {
        Difference d = difference_of(DifferenceKind::recoloured, n);
        d.old_colour = o.colour;
        d.difference = colour_difference(o.colour, n.colour);
        out.push_back(std::move(d));
      }
    }
  }

  // A colour that exactly one removed and one added key have is a rename.
  if (!update) {
    std::map<ColourKey, std::pair<int, std::size_t>> removed, added;  // count, index of the last
    for (std::size_t k = 0; k < out.size(); ++k) {
      auto* side = out[k].kind == DifferenceKind::removed ? &removed
                   : out[k].kind == DifferenceKind::added ? &added
                                                          : nullptr;
      if (side == nullptr) continue;
      auto& slot = (*side)[colour_key_of(out[k].colour)];
      ++slot.first;
      slot.second = k;
    }
    std::vector<bool> drop(out.size(), false);
    for (const auto& [colour, was] : removed) {
      const auto now = added.find(colour);
      if (was.first != 1 || now == added.end() || now->second.first != 1) continue;
      Difference& renamed = out[now->second.second];
      renamed.kind = DifferenceKind::renamed;
      renamed.old_key = out[was.second].key;
      drop[was.second] = true;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (drop[k]) continue;
      if (kept != k) out[kept] = std::move(out[k]);
      ++kept;
    }
    out.resize(kept);
  }

  for (const Difference& d : out) {
    switch (d.kind) {
      case DifferenceKind::added: ++result.counts.added; break;
      case DifferenceKind::removed: ++result.counts.removed; break;
      case DifferenceKind::renamed: ++result.counts.renamed; break;
      case DifferenceKind::recoloured: ++result.counts.recoloured; break;
    }
  }
  return result;
}

}  // namespace tintab
