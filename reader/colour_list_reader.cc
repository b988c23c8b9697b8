// colour_list_reader.cc - fgets-exact piece splitting over block reads.
#include "colour_list_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tintab {
namespace {
// Large enough that a read costs little per piece; a multiple of the page size.
constexpr std::size_t kBlockSize = 256 * 1024;
}  // namespace

ColourListReader::ColourListReader(int fd) : fd_(fd) {}

ColourListReader::~ColourListReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool ColourListReader::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  begin_ = end_ = 0;
  at_eof_ = false;
  error_ = 0;
  return true;
}

bool ColourListReader::refill() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBlockSize);
  // Keep the unfinished piece at the front; it is shorter than kPieceLimit.
  const std::size_t kept = end_ - begin_;
  if (kept != 0 && begin_ != 0) std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
  begin_ = 0;
  end_ = kept;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get() + end_, kBlockSize - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      at_eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
}

bool ColourListReader::next(std::string_view* piece) {
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t window = available < kPieceLimit ? available : kPieceLimit;
    if (window != 0) {
      if (const void* nl = std::memchr(start, '\n', window)) {
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
        *piece = std::string_view(start, len);
        begin_ += len;
        return true;
      }
      if (window == kPieceLimit) {
        *piece = std::string_view(start, kPieceLimit);
        begin_ += kPieceLimit;
        return true;
      }
    }
    // Fewer than kPieceLimit bytes and no newline: fgets would read on.
    if (at_eof_ || error_ != 0 || fd_ < 0) break;
    refill();
  }
  if (error_ != 0 || fd_ < 0) return false;  // fgets drops a piece cut by an error
  if (begin_ == end_) return false;
  // The input ended without a newline: the rest is the last piece.
  *piece = std::string_view(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_;
  return true;
}

}  // namespace tintab
