// fuzz_nearest.cc - libFuzzer target for the nearest-colour search: for any
// records and target, NearIndex::search() gives exactly the answers of
// sorting every record by CIEDE2000, ties in key order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "near_index.h"
#include "nearest_reference.h"

// Input: the count, the target's three intensities, then four bytes a
// record: a key byte and three intensities. Keys stay distinct; equal
// colours under different keys make ties.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::size_t count = data[0] % 64 + 1;
  const tintab::Rgb8 target{data[1], data[2], data[3]};
  std::vector<tintab::NearColour> records;
  for (std::size_t i = 4; i + 4 <= size && records.size() < 2000; i += 4) {
    std::string key(1, static_cast<char>('a' + data[i] % 26));
    key += std::to_string(records.size());
    records.push_back({key, {data[i + 1], data[i + 2], data[i + 3]}, 0.0});
  }
  const tintab::NearIndex index(records);
  const std::vector<tintab::NearColour> got = index.search(target, count);
  const std::vector<tintab::NearColour> want = tintab::test::nearest_by_sorting_all(records, target, count);
  bool same = got.size() == want.size();
  for (std::size_t i = 0; same && i < got.size(); ++i)
    same = got[i].key == want[i].key && got[i].difference == want[i].difference;
  if (!same) {
    std::fprintf(stderr, "fuzz_nearest: the search and the full sort disagree (%zu and %zu answers)\n", got.size(),
                 want.size());
    std::abort();
  }
  return 0;
}
