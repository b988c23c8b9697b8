// colour_list_reader.h - reads a colour list in the pieces that fgets() with a
// 512-byte buffer would return, from large blocks, with no allocation per piece.
#ifndef TINTAB_COLOUR_LIST_READER_H
#define TINTAB_COLOUR_LIST_READER_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace tintab {

// The longest piece: fgets(buf, 512, f) reads at most 511 bytes.
inline constexpr std::size_t kPieceLimit = 511;

// Owns a descriptor open for reading and splits what it reads into pieces.
// A piece ends after a newline, after kPieceLimit bytes, or at the end of the
// input, exactly as fgets() would cut it; zero bytes are ordinary bytes.
class ColourListReader {
 public:
  // Takes ownership of `fd` (closed by the destructor); -1 makes a reader
  // that is not open.
  explicit ColourListReader(int fd = -1);
  ~ColourListReader();
  ColourListReader(const ColourListReader&) = delete;
  ColourListReader& operator=(const ColourListReader&) = delete;

  // Opens `path` for reading. Returns false with errno set on failure.
  bool open(const char* path);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sets `*piece` to the next piece, valid until the next call, and returns
  // true. Returns false at the end of the input or on a read error; error()
  // then tells which (0, or the errno of the failed read). As with fgets, a
  // piece that a read error interrupts is not returned.
  bool next(std::string_view* piece);
  int error() const { return error_; }

 private:
  bool refill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first byte not yet returned
  std::size_t end_ = 0;    // one past the last byte read
  bool at_eof_ = false;
  int error_ = 0;
};

}  // namespace tintab

#endif  // TINTAB_COLOUR_LIST_READER_H
