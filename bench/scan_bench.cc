// scan_bench.cc - lines per second of the line scanner alone, of the piece
// reader, and of sscanf with the entry format for comparison.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "colour_list_reader.h"
#include "colour_record.h"
#include "colour_scan.h"

namespace {

// Times three ways of taking apart the same synthetic colour list: the scanner alone, sscanf on
// the same lines, and the whole path from descriptor through reader, scanner and folding to
// encoded intensities. The benchmarks share sample_lines(), whose fixed seed gives them identical
// text, so their rates can be compared. One line in 25 is a "!" comment and the others are
// entries. Rates are in lines, comments included.
std::vector<std::string> sample_lines() {
  std::vector<std::string> lines;
  std::mt19937 rng(3);
  static const char* const kNames[] = {"Pale Ember", "Dark Fjord Blue", "SeaFoam", "light quarry dust yellowish",
                                       "Hazy Bramble"};
  for (int i = 0; i < 4096; ++i) {
    if (i % 25 == 0) {
      lines.push_back("! section comment\n");
      continue;
    }
    lines.push_back(std::to_string(rng() % 256) + " " + std::to_string(rng() % 256) + "\t" +
                    std::to_string(rng() % 256) + "\t\t" + kNames[rng() % 5] + " " + std::to_string(i) + "\n");
  }
  return lines;
}

void BM_ScanColourLine(benchmark::State& state) {
  const auto lines = sample_lines();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tintab::scan_colour_line(lines[i++ & 4095]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScanColourLine);

void BM_Sscanf(benchmark::State& state) {
  const auto lines = sample_lines();
  std::size_t i = 0;
  int r, g, b;
  char name[512];
  for (auto _ : state) {
    const std::string& line = lines[i++ & 4095];
    // A space in the format matches any run of blanks, so the tabs between fields pass, and %[^\n]
    // keeps the spaces inside a name.
    if (line[0] != '!') benchmark::DoNotOptimize(std::sscanf(line.c_str(), "%d %d %d %[^\n]\n", &r, &g, &b, name));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Sscanf);

// Reading, scanning, folding and encoding: everything the tool adds to the
// provider's cost, over 4096 lines in a memory file.
void BM_ReadScanFoldEncode(benchmark::State& state) {
  std::string text;
  for (const auto& l : sample_lines()) text += l;
  const int fd = memfd_create("bench-list", 0);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("write");
  int64_t lines = 0;
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    // A duplicated descriptor shares its file offset with fd, so the lseek above makes each new
    // reader start at the first line.
    tintab::ColourListReader reader(::dup(fd));
    std::string_view piece;
    while (reader.next(&piece)) {
      ++lines;
      const tintab::ColourLine line = tintab::scan_colour_line(piece);
      if (line.kind != tintab::LineKind::entry) continue;
      char key[512];
      std::memcpy(key, line.name.data(), line.name.size());
      tintab::fold_colour_name(key, line.name.size());
      unsigned char value[tintab::kColourValueSize];
      tintab::encode_intensities(line.red, line.green, line.blue, value);
      benchmark::DoNotOptimize(key);
      benchmark::DoNotOptimize(value);
    }
  }
  // One iteration covers the whole file, so lines are counted as they are read, not taken from the
  // iteration count.
  state.SetItemsProcessed(lines);
  ::close(fd);
}
BENCHMARK(BM_ReadScanFoldEncode);

}  // namespace

BENCHMARK_MAIN();
