// gen_colour_list.cc - writes a large colour list like real ones (comments,
// mixed case, names that recur in another case) and, beside it, the records
// the builder must store for it, for the benchmark floor.
//   gen_colour_list ENTRIES LIST RECORDS [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_records.h"
#include "colour_record.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen_colour_list ENTRIES LIST RECORDS [SEED]\n");
    return 2;
  }
  const long entries = std::atol(argv[1]);
  std::FILE* list = std::fopen(argv[2], "w");
  std::FILE* records = std::fopen(argv[3], "wb");
  if (list == nullptr || records == nullptr) {
    std::perror("gen_colour_list");
    return 1;
  }
  std::mt19937 rng(argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1u);
  static const char* const kTones[] = {"Pale", "Dark", "Soft", "Deep", "Faded", "Dusty", "Bright", "Hazy",
                                       "Old", "Wet"};
  static const char* const kHues[] = {"Harbour", "Lichen Grey", "Sea Foam", "Quarry Dust", "Bramble", "Tidepool",
                                      "Ember", "Loam", "Heath Pink", "Fjord Blue", "Marl Green", "Cinder"};
  std::fprintf(list, "! generated colour list: %ld entries\n", entries);
  std::string recent[20];  // the last names, for repeats
  for (long i = 0; i < entries; ++i) {
    if (i % 25 == 0) std::fprintf(list, "! section %ld\n", i / 25);
    const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
    std::string name;
    if (i % 20 == 19) {
      // One entry in twenty repeats a recent name in capitals, replacing it.
      name = recent[(i - 7) % 20];
      for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    } else {
      name = std::string(kTones[rng() % 10]) + " " + kHues[rng() % 12] + " " + std::to_string(i);
    }
    recent[i % 20] = name;
    std::fprintf(list, "%3d %3d %3d\t%s\n", r, g, b, name.c_str());
    const std::string key = tintab::colour_key(name);
    unsigned char value[tintab::kColourValueSize];
    tintab::encode_intensities(r, g, b, value);
    const auto len = static_cast<std::uint16_t>(key.size());
    std::fwrite(&len, sizeof len, 1, records);
    std::fwrite(key.data(), 1, key.size(), records);
    std::fwrite(value, 1, sizeof value, records);
  }
  return std::fclose(list) == 0 && std::fclose(records) == 0 ? 0 : 1;
}
