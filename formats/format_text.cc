// format_text.cc - shortest numbers; see format_text.h.
#include "format_text.h"

#include <charconv>

namespace tintab {

std::string shortest_number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace tintab
