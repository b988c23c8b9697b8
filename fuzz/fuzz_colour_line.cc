// fuzz_colour_line.cc - libFuzzer target: arbitrary bytes go through the tool's
// own conversion path (piece splitting, scanning, folding, value encoding) and
// every step is checked against the C library or against its own contract.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colour_list_reader.h"
#include "colour_record.h"
#include "colour_scan.h"
#include "fgets_reference.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_colour_line: %s\n", what);
    std::abort();
  }
}

// The pieces the tool's reader returns for the same bytes, from a descriptor.
std::vector<std::string> reader_pieces(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-list", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create failed");
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0, "write failed");
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  tintab::ColourListReader reader(fd);
  std::vector<std::string> pieces;
  std::string_view piece;
  while (reader.next(&piece)) pieces.emplace_back(piece);
  check(reader.error() == 0, "read error on a memfd");
  return pieces;
}

void check_piece(const std::string& piece) {
  const tintab::ColourLine ours = tintab::scan_colour_line(piece);
  if (!piece.empty() && piece[0] == '!') {
    check(ours.kind == tintab::LineKind::comment, "a '!' piece is not a comment");
    return;
  }
  check(ours.kind != tintab::LineKind::comment, "comment without '!'");

  const std::string line = piece;  // c_str() gives the C library its zero byte
  int r = 0, g = 0, b = 0;
  char name[512];
  const int n = std::sscanf(line.c_str(), "%d %d %d %[^\n]\n", &r, &g, &b, name);
  if (n < 4) {
    check(ours.kind == tintab::LineKind::syntax_error, "sscanf sees a syntax error, the scanner does not");
    return;
  }
  check(ours.kind != tintab::LineKind::syntax_error, "the scanner sees a syntax error, sscanf does not");
  check(ours.name == std::string_view(name), "name bytes differ from sscanf's");

  // %d has no defined result beyond the int range; a scan into long tells
  // whether any value went there (strtol saturates past the long range).
  long lr = 0, lg = 0, lb = 0;
  char lname[512];
  check(std::sscanf(line.c_str(), "%ld %ld %ld %[^\n]\n", &lr, &lg, &lb, lname) == 4, "%ld scan disagrees");
  const bool beyond_int = lr < INT_MIN || lr > INT_MAX || lg < INT_MIN || lg > INT_MAX || lb < INT_MIN ||
                          lb > INT_MAX;
  const bool in_range = !beyond_int && r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255;
  if (!in_range) {
    check(ours.kind == tintab::LineKind::out_of_range, "value out of range not reported");
    return;
  }
  check(ours.kind == tintab::LineKind::entry, "valid entry not taken");
  check(ours.red == r && ours.green == g && ours.blue == b, "values differ from sscanf's");

  // Folding changes A-Z and nothing else.
  std::string key(ours.name);
  tintab::fold_colour_name(key.data(), key.size());
  check(key.size() == ours.name.size(), "folding changed the length");
  for (size_t i = 0; i < key.size(); ++i) {
    const auto before = static_cast<unsigned char>(ours.name[i]);
    const auto after = static_cast<unsigned char>(key[i]);
    check(before >= 'A' && before <= 'Z' ? after == before + 32 : after == before, "folding changed a byte");
  }

  // The value is 6 bytes that decode back, each field c * 257.
  unsigned char bytes[tintab::kColourValueSize];
  tintab::encode_intensities(r, g, b, bytes);
  tintab::ColourValue back{};
  check(tintab::decode_colour_value(bytes, sizeof bytes, &back), "decode refused 6 bytes");
  check(back.red == r * 257 && back.green == g * 257 && back.blue == b * 257, "value does not decode back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = reader_pieces(data, size);
  check(pieces == tintab::test::fgets_pieces(data, size), "pieces differ from fgets");
  for (const std::string& piece : pieces) check_piece(piece);
  return 0;
}
