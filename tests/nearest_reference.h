// nearest_reference.h - what ColourDatabase::nearest() must answer, worked
// out the slow way, for the property test and the fuzz target: every
// record's difference, ascending, with runs of differences within 1e-9 of
// the one before put in key byte order.
#ifndef TINTAB_NEAREST_REFERENCE_H
#define TINTAB_NEAREST_REFERENCE_H

#include <algorithm>
#include <vector>

#include "colour_db.h"
#include "colour_difference.h"
#include "rgb8.h"

namespace tintab::test {

inline std::vector<NearColour> nearest_by_sorting_all(std::vector<NearColour> all, const Rgb8& target,
                                                      std::size_t count) {
  const Lab t = srgb8_to_lab(target.red, target.green, target.blue);
  for (NearColour& c : all)
    c.difference = ciede2000(t, srgb8_to_lab(c.intensities.red, c.intensities.green, c.intensities.blue));
  std::sort(all.begin(), all.end(), [](const NearColour& x, const NearColour& y) {
    return x.difference != y.difference ? x.difference < y.difference : x.key < y.key;
  });
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i + 1;
    while (j < all.size() && all[j].difference - all[j - 1].difference <= 1e-9) ++j;
    std::sort(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(j),
              [](const NearColour& x, const NearColour& y) { return x.key < y.key; });
    i = j;
  }
  if (all.size() > count) all.resize(count);
  return all;
}

}  // namespace tintab::test

#endif  // TINTAB_NEAREST_REFERENCE_H
