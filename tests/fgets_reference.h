// fgets_reference.h - what the C library itself makes of a colour list's
// bytes: the pieces fgets(buf, 512, f) returns, zero bytes and all. The
// reference the tests and the fuzz targets hold the tool's reader against.
#ifndef TINTAB_FGETS_REFERENCE_H
#define TINTAB_FGETS_REFERENCE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tintab::test {

inline std::vector<std::string> fgets_pieces(const void* data, std::size_t size) {
  std::vector<std::string> pieces;
  if (size == 0) return pieces;  // fmemopen refuses a size of 0
  std::FILE* f = fmemopen(const_cast<void*>(data), size, "r");
  char buf[512];
  long before = 0;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const long after = std::ftell(f);  // strlen cannot see past a zero byte
    pieces.emplace_back(buf, static_cast<std::size_t>(after - before));
    before = after;
  }
  std::fclose(f);
  return pieces;
}

inline std::vector<std::string> fgets_pieces(const std::string& text) {
  return fgets_pieces(text.data(), text.size());
}

}  // namespace tintab::test

#endif  // TINTAB_FGETS_REFERENCE_H
