// fuzz_dump_line.cc - libFuzzer target for tintab-dump's promise: a record it
// agrees to show becomes a line that the C library's sscanf, with tintab's
// entry format, reads back into the same key and the same values; one it
// refuses has a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "colour_list_reader.h"
#include "colour_record.h"
#include "list_line.h"

namespace {
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_dump_line: %s\n", what);
    std::abort();
  }
}
}  // namespace

// Input: one byte for the value's length, the value, then the key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t value_size = std::min<size_t>(data[0] % 9, size - 1);
  const std::string_view value(reinterpret_cast<const char*>(data + 1), value_size);
  const std::string_view key(reinterpret_cast<const char*>(data + 1 + value_size), size - 1 - value_size);

  tintab::ColourValue shown{};
  if (tintab::unshowable_reason(key, value, &shown) != nullptr) return 0;

  check(value.size() == tintab::kColourValueSize, "showed a value that is not 6 bytes");
  tintab::ColourValue stored{};
  tintab::decode_colour_value(value.data(), value.size(), &stored);
  check(stored.red == shown.red * 257 && stored.green == shown.green * 257 && stored.blue == shown.blue * 257,
        "shown intensities do not give the stored fields");

  const std::string line = tintab::colour_list_line(key, shown);
  check(line.size() <= tintab::kPieceLimit, "line longer than one piece");
  check(line.find('\0') == std::string::npos, "line holds a zero byte");
  int r = -1, g = -1, b = -1;
  char name[512];
  check(std::sscanf(line.c_str(), "%d %d %d %[^\n]\n", &r, &g, &b, name) == 4, "sscanf does not read the line");
  check(r == shown.red && g == shown.green && b == shown.blue, "sscanf reads other values");
  check(std::string_view(name) == key, "sscanf reads another name");
  check(tintab::colour_key(name) == key, "the name folds to another key");
  return 0;
}
